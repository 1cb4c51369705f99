// A fake platform on a loopback port and the settings that reach it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/console.h"
#include "fakes/platform/server.h"
#include "vemocmd/core/request.h"

namespace core {

// Each test gets its own instance, so recorded requests and captured output do not carry over
// between tests.
class PlatformTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs against a server that did
  // not start.
  void SetUp() override { ASSERT_TRUE(server_.Start()); }

  RootConfiguration Config(const std::string& auth) const {
    RootConfiguration c;
    c.AccessId = "test-id";
    c.AccessKey = "test-secret";
    c.Endpoint = server_.endpoint();
    c.ApiVersion = "2017-10-23";
    c.RegionId = "cn-test";
    c.AuthType = auth;
    return c;
  }

  std::unique_ptr<Request> Make(const std::string& auth) {
    auto req = NewRequest(Config(auth));
    EXPECT_TRUE(req.has_value());
    return req ? std::move(*req) : nullptr;
  }

  // A reply served once for the path, whatever the method.
  void Script(const std::string& path, int status, const std::string& body) {
    server_.Script({"", path, {status, body, "application/json"}, 1});
  }

  fakes::platform::RecordedRequest Last() const {
    auto all = server_.requests();
    EXPECT_FALSE(all.empty());
    // EXPECT_FALSE does not stop the test, and back() on an empty list is undefined, so a default
    // record is returned instead.
    return all.empty() ? fakes::platform::RecordedRequest{} : all.back();
  }

  fakes::platform::Server server_{{.access_id = "test-id", .access_key = "test-secret"}};
  base::MemoryConsole console_;
  // Declared after console_ so that it is destroyed first and does not outlive the console it was
  // given.
  base::ScopedConsole scoped_console_{console_};
};

}  // namespace core
