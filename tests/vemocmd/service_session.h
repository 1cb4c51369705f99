// The service commands against the in-process platform test server, with the
// replies of each operation scripted: a per-operation queue of replies (the
// last one stays), or {} when nothing is scripted. Region lookups are left to
// the server's model. The commands send their real requests in the anonymous
// mode, so every request object carries a request id of its own.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/exit.h"
#include "fakes/platform/server.h"
#include "vemocmd/console/output.h"
#include "vemocmd/settings/root_configuration.h"

namespace vemocmd::testing {

class ScriptedPlatform {
 public:
  ScriptedPlatform();
  ~ScriptedPlatform();

  // Replies to `op` ("DescService", "CreateService", ...), in order; a reply
  // without "Code" gets 200, as the platform's own replies carry it.
  void Reply(const std::string& op, const std::string& json);
  // An error reply of that status, carrying the message and request id.
  void Fail(const std::string& op, int status, const std::string& message,
            const std::string& request_id = "");

  // The requests sent other than region lookups, oldest first.
  std::vector<fakes::platform::RecordedRequest> calls() const;
  // How many request objects sent them: the request ids among them.
  int requests() const;
  int region_lookups() const;
  std::string endpoint() const { return server_.endpoint(); }

 private:
  std::optional<fakes::platform::Reply> Answer(const fakes::platform::RecordedRequest& request);

  fakes::platform::Server server_;
  std::mutex mu_;
  std::map<std::string, std::deque<fakes::platform::Reply>> replies_;
};

// One command run: scripted input, captured output, colours off, a fake
// clock, the scripted platform and exits caught as base::ExitCalled.
struct Session {
  explicit Session(std::string input = "");

  std::string out() const { return console.out_text(); }
  // The operations sent, as "op arg arg ..." with the arguments the server
  // read from the path, the query and the body.
  std::vector<std::string> ops() const;

  base::MemoryConsole console;
  base::ScopedConsole use_console{console};
  base::ScopedColor colour{false};
  base::FakeClock clock;
  base::ScopedClock use_clock{clock};
  ScriptedPlatform platform;
  base::ScopedExitHandler exits;
  settings::RootConfiguration settings;
};

}  // namespace vemocmd::testing
