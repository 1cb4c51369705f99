// vemo-fake-kube: the in-memory Kubernetes API server on a local port, for
// end-to-end tests and demos. The bearer token comes from the environment so
// that it never shows in a process listing.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/env.h"
#include "fakes/kube/server.h"

namespace {

// Returns the exit status for bad arguments, so main can return the call itself; failures after
// the arguments are read give 1.
int Usage() {
  std::fprintf(stderr,
               "usage: vemo-fake-kube --port N --kubeconfig FILE [--version V] [--seed FILE]\n"
               "  the bearer token is read from VEMO_FAKE_KUBE_TOKEN (none: no token needed);\n"
               "  the seed file holds a JSON list of objects, or a document with \"items\"\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fakes::kube::Options options;
  // With an empty token the server skips its Authorization check.
  options.token = base::Getenv("VEMO_FAKE_KUBE_TOKEN");
  // -1 means "not given" and fails the range check below, while 0 is a valid request for a free
  // port.
  int port = -1;
  std::string kubeconfig, seed;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // An option that stands last without its value matches no branch below and ends in Usage().
    bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--kubeconfig" && has_value) {
      kubeconfig = argv[++i];
    } else if (arg == "--version" && has_value) {
      options.version = argv[++i];
    } else if (arg == "--seed" && has_value) {
      seed = argv[++i];
    } else {
      return Usage();
    }
  }
  if (port < 0 || port > 65535 || kubeconfig.empty()) return Usage();
  fakes::kube::Server server(options);
  if (!seed.empty()) {
    std::ifstream in(seed);
    std::stringstream text;
    text << in.rdbuf();
    // The false asks for a discarded value instead of an exception, so a malformed file reaches
    // the message below.
    auto doc = fakes::kube::json::parse(text.str(), nullptr, false);
    if (!in || doc.is_discarded()) {
      std::fprintf(stderr, "vemo-fake-kube: cannot read the seed file %s\n", seed.c_str());
      return 1;
    }
    // Seeding comes before Start, so the first request already finds these objects.
    for (auto& object : doc.is_array() ? doc : doc.value("items", fakes::kube::json::array())) {
      if (server.Seed(object).is_null()) {
        std::fprintf(stderr, "vemo-fake-kube: unknown kind in the seed file: %s %s\n",
                     object.value("apiVersion", "").c_str(), object.value("kind", "").c_str());
        return 1;
      }
    }
  }
  if (!server.Start("127.0.0.1", port)) {
    std::fprintf(stderr, "vemo-fake-kube: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  // Has to follow Start: the file holds the server's URL, and port 0 becomes a real port only
  // there.
  if (!server.WriteKubeconfig(kubeconfig)) {
    std::fprintf(stderr, "vemo-fake-kube: cannot write %s\n", kubeconfig.c_str());
    return 1;
  }
  // Scripts read the port from this line (port 0 picks a free port).
  std::printf("vemo-fake-kube listening on 127.0.0.1:%d\n", server.port());
  // Output to a pipe is buffered and Wait blocks, so without the flush a script would wait for the
  // port in vain.
  std::fflush(stdout);
  server.Wait();
  return 0;
}
