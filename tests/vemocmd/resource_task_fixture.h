// The in-process platform fake, a fake clock and a captured console for the
// resource-group and task command tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/exit.h"
#include "cmd/vemocmd/app/failure.h"
#include "fakes/platform/server.h"
#include "vemocmd/console/output.h"
#include "vemocmd/settings/root_configuration.h"

namespace vemocmd {

class PlatformCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }

  settings::RootConfiguration Settings(const std::string& auth = "zot") const {
    settings::RootConfiguration c;
    c.AccessId = "test-id";
    c.AccessKey = "test-secret";
    c.Endpoint = server_.endpoint();
    c.ApiVersion = "2017-10-23";
    c.RegionId = "cn-test";
    c.AuthType = auth;
    return c;
  }

  // A reply for the path, served `times` times (below 0: always). Scripts of
  // one path answer in the order they were added.
  void Script(const std::string& method, const std::string& path, const std::string& body,
              int times = 1, int status = 200) {
    server_.Script({method, path, {status, body, "application/json"}, times});
  }

  std::vector<fakes::platform::RecordedRequest> Sent(const std::string& method,
                                                     const std::string& path) const {
    std::vector<fakes::platform::RecordedRequest> out;
    for (const auto& r : server_.requests()) {
      if (r.method == method && r.path == path) out.push_back(r);
    }
    return out;
  }

  std::string Out() const { return console_.out_text(); }

  // Runs the command function as a run function does, where its error ends
  // the process, and gives the exit status; the command must fail.
  template <class F>
  int ExitStatus(F command) {
    base::ScopedExitHandler handler;
    try {
      app::ExitOnError(command());
    } catch (const base::ExitCalled& exit) {
      return exit.status;
    }
    ADD_FAILURE() << "the process did not end";
    return 0;
  }

  base::FakeClock clock_;
  base::ScopedClock scoped_clock_{clock_};
  fakes::platform::Server server_{{.access_id = "test-id", .access_key = "test-secret"}};
  base::MemoryConsole console_;
  base::ScopedConsole scoped_console_{console_};
  base::ScopedColor no_color_{false};
};

}  // namespace vemocmd
