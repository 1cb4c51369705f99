// vemo-fake-platform: the in-memory platform on a local port, for end-to-end
// tests and the demo. The key pair comes from the environment, and the
// storage grant from a file, so that neither shows in a process listing.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/env.h"
#include "fakes/platform/server.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vemo-fake-platform --port N [--access-id ID] [--host H] [--region R]\n"
               "                          [--no-anonymous] [--zib-grant FILE]\n"
               "  the access key is read from VEMO_FAKE_ACCESS_KEY, the id also from\n"
               "  VEMO_FAKE_ACCESS_ID; FILE is a JSON object, the storage grant that\n"
               "  zib_authorize answers with\n");
  // Exit code 2 stands for bad arguments or settings, here and in Refuse; main returns 1 when it
  // cannot listen.
  return 2;
}

int Refuse(const char* what) {
  std::fprintf(stderr, "vemo-fake-platform: %s\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fakes::platform::Options options;
  // The environment is read before the arguments, so --access-id replaces the id from
  // VEMO_FAKE_ACCESS_ID.
  options.access_id = base::Getenv("VEMO_FAKE_ACCESS_ID");
  options.access_key = base::Getenv("VEMO_FAKE_ACCESS_KEY");
  std::string host = "127.0.0.1";
  // Stays -1 unless --port is given, so that leaving the option out fails the range test and
  // prints the usage.
  int port = -1;
  std::string grant_file;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // An option that needs a value but stands last matches no branch below and ends in Usage.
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
    } else if (arg == "--zib-grant" && has_value) {
      grant_file = argv[++i];
    } else {
      return Usage();
    }
  }
  if (port < 0 || port > 65535) return Usage();
  if (options.access_key.empty()) return Refuse("VEMO_FAKE_ACCESS_KEY is not set");
  if (options.access_id.empty()) {
    return Refuse("VEMO_FAKE_ACCESS_ID is not set and no --access-id was given");
  }
  // The options are passed by value, so they must be complete by now.
  fakes::platform::Server server(options);
  if (!grant_file.empty()) {
    std::ifstream in(grant_file);
    // With exceptions off, an unreadable file or bad JSON gives a discarded value, which is no
    // object and gets the same message.
    nlohmann::json grant = nlohmann::json::parse(in, nullptr, false);
    if (!in.is_open() || !grant.is_object()) {
      return Refuse(("--zib-grant: " + grant_file + " holds no JSON object").c_str());
    }
    // Set before Start, so that the first client already gets this grant.
    server.SetZibCredentials(grant);
  }
  if (!server.Start(host, port)) {
    std::fprintf(stderr, "vemo-fake-platform: cannot listen on %s:%d\n", host.c_str(), port);
    return 1;
  }
  // Scripts read the endpoint from this line (port 0 picks a free port).
  std::printf("vemo-fake-platform listening on %s\n", server.endpoint().c_str());
  // Output to a pipe is buffered; without the flush a script waiting for the line would not see it
  // while Wait blocks.
  std::fflush(stdout);
  server.Wait();
  return 0;
}
