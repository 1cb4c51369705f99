// vemo-fake-vyl: the in-memory log service on a local port, for end-to-end
// tests and demos. The access key comes from the environment so that it
// never shows in a process listing.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/env.h"
#include "fakes/vyl/server.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vemo-fake-vyl --port N [--access-id ID] [--discard]\n"
               "  the access key is read from VEMO_FAKE_ACCESS_KEY\n"
               "  --discard: answer puts without keeping requests or logs\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fakes::vyl::Options options;
  int port = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--access-id" && has_value) {
      options.accessId = argv[++i];
    } else if (arg == "--discard") {
      options.keepData = false;
    } else {
      return Usage();
    }
  }
  if (port < 0 || port > 65535) return Usage();
  const std::string key = base::Getenv("VEMO_FAKE_ACCESS_KEY");
  if (key.empty()) {
    std::fprintf(stderr, "vemo-fake-vyl: VEMO_FAKE_ACCESS_KEY is not set\n");
    return 2;
  }
  options.accessKey = key;
  fakes::vyl::Server server(options);
  if (!server.Start(port)) {
    std::fprintf(stderr, "vemo-fake-vyl: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  // Scripts read the port from this line (port 0 picks a free port).
  std::printf("vemo-fake-vyl listening on 127.0.0.1:%d\n", server.port());
  std::fflush(stdout);
  server.Wait();
  return 0;
}
