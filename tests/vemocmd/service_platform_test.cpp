// The service commands through the real requests of each mode against the
// in-process platform test server, with the clock faked on both sides.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/console.h"
#include "base/exit.h"
#include "fakes/platform/server.h"
#include "vemocmd/console/output.h"
#include "vemocmd/service.h"

namespace vemocmd {
namespace {

using ::testing::HasSubstr;

class ServicePlatformTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    settings_.AccessId = "id-1";
    settings_.AccessKey = "key-1";
    settings_.Endpoint = server_.endpoint();
    settings_.ApiVersion = "2017-10-23";
    settings_.RegionId = "region-east-1";
    settings_.AuthType = GetParam();
    server_.AddService("cn-shanghai", "svc", nlohmann::json::object(), {"Running"});
  }
  void TearDown() override { server_.Stop(); }

  // The bodies of the accepted requests other than describes.
  std::vector<std::string> Sent() const {
    std::vector<std::string> sent;
    for (const auto& r : server_.requests()) {
      EXPECT_EQ(r.rejected, "") << r.method << " " << r.path;
      if (r.method != "GET") sent.push_back(r.method + " " + r.path + " " + r.body);
    }
    return sent;
  }

  base::FakeClock clock_;
  base::ScopedClock use_clock_{clock_};
  base::MemoryConsole console_;
  base::ScopedConsole use_console_{console_};
  base::ScopedColor colour_{false};
  base::ScopedExitHandler exits_;
  fakes::platform::Server server_{{.access_id = "id-1", .access_key = "key-1"}};
  settings::RootConfiguration settings_;
};

TEST_P(ServicePlatformTest, BodiesAsThePlatformReceivesThem) {
  settings::ReleaseConfiguration release;
  release.Force = true;
  release.Weight = 100;
  ASSERT_TRUE(Release(settings_, release, "cn-shanghai/svc"));
  settings::MirrorConfiguration mirror;
  mirror.Targets = "a,,b";
  mirror.Ratio = 20;
  ASSERT_TRUE(Mirror(settings_, mirror, "cn-shanghai/svc"));
  settings::VersionConfiguration version;
  version.Force = version.Quiet = true;
  ASSERT_TRUE(Version(settings_, version, "cn-shanghai/svc", "1"));
  EXPECT_THAT(Sent(), ::testing::ElementsAre(
                          "PUT /api/services/cn-shanghai/svc/release {\"weight\": \"100\"}",
                          "PUT /api/services/cn-shanghai/svc/mirror "
                          "{\"ratio\":20,\"target\":[\"a\",\"\",\"b\"]}\n",
                          "POST /api/services/cn-shanghai/svc/version {\"version\": \"1\"}"));
}

TEST_P(ServicePlatformTest, StopWaitsUntilStopped) {
  settings::StopConfiguration stop;
  stop.Force = true;
  ASSERT_TRUE(Stop(settings_, stop, "cn-shanghai/svc"));
  EXPECT_THAT(console_.out_text(), HasSubstr("[OK] Stopping [Total: 1, Pending: 0, Running: 1]\n"
                                             "[OK] Stopped [Total: 1, Pending: 0, Running: 0]\n"
                                             "[OK] Service is stopped\n"));
  EXPECT_EQ(clock_.sleeps().size(), 2u);
}

TEST_P(ServicePlatformTest, DeleteWaitsUntilNotFound) {
  settings::DeleteConfiguration del;
  del.Force = true;
  ASSERT_TRUE(Delete(settings_, del, "cn-shanghai/svc"));
  EXPECT_THAT(console_.out_text(),
              HasSubstr("[OK] Service [svc] in region [cn-shanghai] is terminating\n"
                        "[OK] Service is terminating\n"
                        "[OK] Service was deleted successfully\n"));
  EXPECT_EQ(server_.Service("cn-shanghai", "svc"), nullptr);
}

TEST_P(ServicePlatformTest, DescribeShowsTheStoredConfiguration) {
  server_.AddService("cn-shanghai", "cfg", {{"ServiceConfig", R"({"name":"cfg","b":[1]})"}},
                     {"Running"});
  ASSERT_TRUE(Desc(settings_, "cn-shanghai/cfg"));
  EXPECT_THAT(console_.out_text(), HasSubstr("|    ServiceConfig | {"));
  EXPECT_THAT(console_.out_text(), HasSubstr("|                  |   \"b\": [ "));
}

INSTANTIATE_TEST_SUITE_P(Modes, ServicePlatformTest, ::testing::Values("zot", "jwt", "anonymous"));

}  // namespace
}  // namespace vemocmd
