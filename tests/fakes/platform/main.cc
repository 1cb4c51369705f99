// vemo-fake-platform: the in-memory platform on a local port, for end-to-end
// tests and the demo. The key pair comes from the environment so that it
// never shows in a process listing.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/env.h"
#include "fakes/platform/server.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vemo-fake-platform --port N [--access-id ID] [--host H] [--region R]\n"
               "                          [--no-anonymous]\n"
               "  the access key is read from VEMO_FAKE_ACCESS_KEY, the id also from\n"
               "  VEMO_FAKE_ACCESS_ID\n");
  return 2;
}

int Missing(const char* what) {
  std::fprintf(stderr, "vemo-fake-platform: %s\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fakes::platform::Options options;
  options.access_id = base::Getenv("VEMO_FAKE_ACCESS_ID");
  options.access_key = base::Getenv("VEMO_FAKE_ACCESS_KEY");
  std::string host = "127.0.0.1";
  int port = -1;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--access-id" && has_value) {
      options.access_id = argv[++i];
    } else if (arg == "--host" && has_value) {
      host = argv[++i];
    } else if (arg == "--region" && has_value) {
      options.region = argv[++i];
    } else if (arg == "--no-anonymous") {
      options.allow_anonymous = false;
    } else {
      return Usage();
    }
  }
  if (port < 0 || port > 65535) return Usage();
  if (options.access_key.empty()) return Missing("VEMO_FAKE_ACCESS_KEY is not set");
  if (options.access_id.empty()) {
    return Missing("VEMO_FAKE_ACCESS_ID is not set and no --access-id was given");
  }
  fakes::platform::Server server(options);
  if (!server.Start(host, port)) {
    std::fprintf(stderr, "vemo-fake-platform: cannot listen on %s:%d\n", host.c_str(), port);
    return 1;
  }
  // Scripts read the endpoint from this line (port 0 picks a free port).
  std::printf("vemo-fake-platform listening on %s\n", server.endpoint().c_str());
  std::fflush(stdout);
  server.Wait();
  return 0;
}
