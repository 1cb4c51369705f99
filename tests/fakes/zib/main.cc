// vemo-fake-zib: the in-memory object storage on a local port, for
// end-to-end tests, benchmarks and the demo. The key and the security token
// come from the environment so that they never show in a process listing.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "fakes/zib/server.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vemo-fake-zib --port N --access-id ID [--page-size N] [--fill BUCKET:N]\n"
               "  the access key is read from VEMO_FAKE_ACCESS_KEY; a security token that\n"
               "  every request must carry, from VEMO_FAKE_SECURITY_TOKEN when it is set\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fakes::zib::Options options;
  options.access_key = base::Getenv("VEMO_FAKE_ACCESS_KEY");
  options.security_token = base::Getenv("VEMO_FAKE_SECURITY_TOKEN");
  int port = -1;
  std::vector<std::string> fills;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--access-id" && has_value) {
      options.access_id = argv[++i];
    } else if (arg == "--page-size" && has_value) {
      options.page_size = std::atoi(argv[++i]);
    } else if (arg == "--fill" && has_value) {
      fills.push_back(argv[++i]);
    } else {
      return Usage();
    }
  }
  if (port < 0 || port > 65535) return Usage();
  if (options.access_key.empty()) {
    std::fprintf(stderr, "vemo-fake-zib: VEMO_FAKE_ACCESS_KEY is not set\n");
    return 2;
  }
  if (options.access_id.empty()) {
    std::fprintf(stderr, "vemo-fake-zib: no --access-id was given\n");
    return 2;
  }
  fakes::zib::Server server(options);
  // Benchmarks list many objects without uploading each one first.
  for (const std::string& fill : fills) {
    const size_t colon = fill.find(':');
    if (colon == std::string::npos) return Usage();
    const int count = std::atoi(fill.c_str() + colon + 1);
    char key[32];
    for (int n = 0; n < count; ++n) {
      std::snprintf(key, sizeof key, "object-%07d", n);
      server.PutObject(fill.substr(0, colon), key, "x");
    }
  }
  if (!server.Start("127.0.0.1", port)) {
    std::fprintf(stderr, "vemo-fake-zib: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  // Scripts read the endpoint from this line (port 0 picks a free port).
  std::printf("vemo-fake-zib listening on %s\n", server.endpoint().c_str());
  std::fflush(stdout);
  server.Wait();
  return 0;
}
