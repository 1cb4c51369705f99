// A scripted platform for the service commands: every operation is recorded
// with its arguments and answered from a per-operation queue of replies (the
// last one stays), or with {} when nothing is scripted.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/error.h"
#include "base/exit.h"
#include "util/jq.h"
#include "vemocmd/console/output.h"
#include "vemocmd/service_calls.h"

namespace vemocmd::testing {

// The detail of a scripted error reply.
struct FakeServerError : base::ErrorDetail {
  int status = 0;
  std::string request_id;
};

struct Call {
  int request = 0;  // which request object sent it, from 1
  std::string op;
  std::vector<std::string> args;
};

class FakePlatform : public ServicePlatform {
 public:
  base::Result<std::unique_ptr<ServiceCalls>> NewRequest(
      const settings::RootConfiguration& settings) override;
  std::string GetCurrentRegion(const settings::RootConfiguration& settings) override;

  // Replies to `op` ("DescService", "CreateService", ...), in order.
  void Reply(const std::string& op, const std::string& json);
  void Fail(const std::string& op, int status, const std::string& message,
            const std::string& request_id = "");
  base::Result<util::JQ> Answer(int request, const std::string& op, std::vector<std::string> args);

  std::vector<Call> calls;
  int requests = 0;
  int region_lookups = 0;
  std::string region = "cn-fake";
  // When set, NewRequest fails with this text from the request of that number.
  int fail_request_from = 0;

 private:
  std::map<std::string, std::deque<base::Result<util::JQ>>> replies_;
};

// One command run: scripted input, captured output, colours off, a fake
// clock, the fake platform and exits caught as base::ExitCalled.
struct Session {
  explicit Session(std::string input = "") : console(std::move(input)) {}

  std::string out() const { return console.out_text(); }
  // The operations sent, as "op arg arg ...".
  std::vector<std::string> ops() const;

  base::MemoryConsole console;
  base::ScopedConsole use_console{console};
  base::ScopedColor colour{false};
  base::FakeClock clock;
  base::ScopedClock use_clock{clock};
  FakePlatform platform;
  ScopedServicePlatform use_platform{platform};
  base::ScopedExitHandler exits;
  settings::RootConfiguration settings;
};

}  // namespace vemocmd::testing
