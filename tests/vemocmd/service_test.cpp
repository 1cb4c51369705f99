#include "vemocmd/service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/vemocmd/app/failure.h"
#include "vemocmd/service_session.h"
#include "vemocmd/service_status.h"

namespace vemocmd {
namespace {

using ::testing::ElementsAre;
using testing::Session;

std::string Svc(const std::string& status, const std::string& message, int total = 2,
                int pending = 2, int running = 0) {
  return R"({"Status":")" + status + R"(","Message":")" + message + R"(","TotalInstance":)" +
         std::to_string(total) + R"(,"PendingInstance":)" + std::to_string(pending) +
         R"(,"RunningInstance":)" + std::to_string(running) + "}";
}

constexpr const char* kEndpoints =
    R"({"InternetEndpoint":"http://svc.example/api","IntranetEndpoint":"http://vpc.example/api",)"
    R"("AccessToken":"tok=="})";

constexpr const char* kEndpointTable =
    "+-------------------+------------------------+\n"
    "| Internet Endpoint | http://svc.example/api |\n"
    "| Intranet Endpoint | http://vpc.example/api |\n"
    "|             Token | tok==                  |\n"
    "+-------------------+------------------------+\n";

TEST(DecodeServiceTest, KeysWithoutCaseAndKinds) {
  base::Result<Service> s = DecodeService(*util::NewStringQuery(
      R"({"status":"Running","CreateTime":"t1","Updatetime":"t2","TotalInstance":3,)"
      R"("memory":4096,"Unknown":[1],"Message":null,"Weight":1e2})"));
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->Status, "Running");
  EXPECT_EQ(s->CreateTime, "t1");
  EXPECT_EQ(s->UpdateTime, "t2");
  EXPECT_EQ(s->TotalInstance, 3);
  EXPECT_EQ(s->Memory, 4096);
  EXPECT_EQ(s->Weight, 100);
  EXPECT_EQ(s->Message, "");

  struct Case {
    const char* reply;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"TotalInstance":"2"})",
            "json: cannot unmarshal string into Go struct field Service.TotalInstance of type "
            "int64"},
           {R"({"CPU":1.5})",
            "json: cannot unmarshal number 1.5 into Go struct field Service.CPU of type int64"},
           {R"({"Status":1})",
            "json: cannot unmarshal number 1 into Go struct field Service.Status of type string"},
           {R"([1])", "json: cannot unmarshal array into Go value of type vemocmd.Service"},
       }) {
    base::Result<Service> bad = DecodeService(*util::NewStringQuery(c.reply));
    ASSERT_FALSE(bad) << c.reply;
    EXPECT_EQ(bad.error().message(), c.error);
  }
}

TEST(CreateTest, WaitsUntilRunning) {
  Session s;
  s.platform.Reply("CreateService", R"({"ServiceName":"svc","Region":"cn-a"})");
  s.platform.Reply("DescService", kEndpoints);
  s.platform.Reply("DescService", Svc("Creating", "Service is creating"));
  s.platform.Reply("DescService", Svc("Creating", "Service is creating"));
  s.platform.Reply("DescService", Svc("Running", "Service is running", 2, 0, 2));
  ASSERT_TRUE(Create(s.settings, {}, R"({"name":"svc"})"));
  EXPECT_EQ(s.out(), std::string(kEndpointTable) +
                         "[OK] Service is creating\n"
                         "[OK] Running [Total: 2, Pending: 0, Running: 2]\n"
                         "[OK] Service is running\n");
  EXPECT_THAT(s.ops(),
              ElementsAre("CreateService {\"name\":\"svc\"}\n", "DescService svc cn-a",
                          "DescService svc cn-a", "DescService svc cn-a", "DescService svc cn-a"));
  // One request to create, one to read back, a new one for every poll.
  EXPECT_EQ(s.platform.requests(), 5);
  EXPECT_EQ(s.clock.sleeps(), std::vector<base::Duration>(3, std::chrono::seconds(2)));
  EXPECT_EQ(s.platform.region_lookups(), 0);
}

TEST(CreateTest, QuietStopsAfterTheTable) {
  Session s;
  s.platform.Reply("CreateService", R"({"ServiceName":"svc","Region":"cn-a"})");
  s.platform.Reply("DescService", kEndpoints);
  settings::CreateConfiguration config;
  config.Quiet = true;
  ASSERT_TRUE(Create(s.settings, config, "{}"));
  EXPECT_EQ(s.out(), std::string(kEndpointTable) + "[OK] Service is starting\n");
  EXPECT_TRUE(s.clock.sleeps().empty());
}

TEST(CreateTest, FailedServiceEndsTheProcess) {
  Session s;
  s.platform.Reply("CreateService", R"({"ServiceName":"svc","Region":"cn-a"})");
  s.platform.Reply("DescService", "{}");
  s.platform.Reply("DescService", Svc("Failed", "out of memory"));
  try {
    app::ExitOnError(Create(s.settings, {}, "{}"));
    FAIL() << "the process should have ended";
  } catch (const base::ExitCalled& e) {
    EXPECT_EQ(e.status, -1);
  }
  EXPECT_EQ(s.out(), "+\n+\n[FAILED] out of memory\n");
}

TEST(CreateTest, FailedPollWarnsAndGoesOn) {
  Session s;
  s.platform.Reply("CreateService", R"({"ServiceName":"svc","Region":"cn-a"})");
  s.platform.Reply("DescService", "{}");
  s.platform.Fail("DescService", 502, "bad gateway");
  s.platform.Reply("DescService", R"({"Status":"Creating","TotalInstance":"2"})");
  s.platform.Reply("DescService", Svc("Stopped", ""));
  s.platform.Reply("DescService", Svc("Running", "", 2, 0, 2));
  ASSERT_TRUE(Create(s.settings, {}, "{}"));
  EXPECT_EQ(s.out(),
            "+\n+\n"
            "Warning: error occured, retry [RequestId: , Code: 502, Message: bad gateway]\n"
            "Warning: error occured, retry [json: cannot unmarshal string into Go struct field "
            "Service.TotalInstance of type int64]\n"
            "[OK] Stopped [Total: 2, Pending: 2, Running: 0]\n"
            "[OK] Running [Total: 2, Pending: 0, Running: 2]\n"
            "[OK] Service is running\n");
}

TEST(CreateTest, ProgressMessagesPrintedWhenTheyChange) {
  Session s;
  s.platform.Reply("CreateService", R"({"ServiceName":"svc","Region":"cn-a"})");
  s.platform.Reply("DescService", "{}");
  for (const char* step : {"Creating|", "Creating|pulling", "Deploying|pulling", "Updating|ready",
                           "Updating|", "Running|"}) {
    std::string text(step);
    size_t bar = text.find('|');
    s.platform.Reply("DescService", Svc(text.substr(0, bar), text.substr(bar + 1)));
  }
  ASSERT_TRUE(Create(s.settings, {}, "{}"));
  EXPECT_EQ(s.out(),
            "+\n+\n"
            "[OK] pulling\n"
            "[OK] ready\n"
            "[OK] \n"
            "[OK] Running [Total: 2, Pending: 2, Running: 0]\n"
            "[OK] Service is running\n");
}

TEST(CreateTest, ReleaseAnsweredNoSendsNothing) {
  Session s("n\n");
  settings::CreateConfiguration config;
  config.Release = true;
  ASSERT_TRUE(Create(s.settings, config, "{}"));
  EXPECT_EQ(s.out(), "Confirmed to trigger service creation for release purpose ? [Y/n]");
  EXPECT_EQ(s.platform.requests(), 0);
}

TEST(CreateTest, ReleaseAnsweredYesMarksTheConfiguration) {
  Session s("y\n");
  s.platform.Reply("CreateService", R"({"ServiceName":"svc","Region":"cn-a"})");
  settings::CreateConfiguration config;
  config.Release = true;
  config.Quiet = true;
  ASSERT_TRUE(Create(s.settings, config, R"({"name":"svc"})"));
  ASSERT_FALSE(s.ops().empty());
  EXPECT_EQ(s.ops()[0], "CreateService {\"metadata\":{\"release\":true},\"name\":\"svc\"}\n");
}

TEST(CreateTest, RegionFromThePlatformWhenTheReplyHasNone) {
  Session s;
  s.platform.Reply("CreateService", R"({"ServiceName":"svc","Region":""})");
  settings::CreateConfiguration config;
  config.Quiet = true;
  ASSERT_TRUE(Create(s.settings, config, "{}"));
  EXPECT_EQ(s.platform.region_lookups(), 1);
  EXPECT_EQ(s.ops()[1], "DescService svc cn-fake");
}

TEST(CreateTest, Errors) {
  {
    Session s;
    s.platform.Fail("CreateService", 400, "service [svc] already exists", "R-1");
    base::Result<void> r = Create(s.settings, {}, "{}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "service [svc] already exists");
    EXPECT_EQ(s.out(), "[RequestId]: R-1\n");
  }
  {
    // The read-back's error comes unchanged, without the request id line.
    Session s;
    s.platform.Reply("CreateService", R"({"ServiceName":"svc","Region":"cn-a"})");
    s.platform.Fail("DescService", 404, "not found", "R-2");
    base::Result<void> r = Create(s.settings, {}, "{}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "RequestId: R-2, Code: 404, Message: not found");
    EXPECT_EQ(s.out(), "");
  }
  {
    Session s;
    base::Result<void> r = Create(s.settings, {}, "no-such-file.json");
    ASSERT_FALSE(r);
    EXPECT_TRUE(s.platform.calls().empty());
  }
}

TEST(ModifyTest, WaitsThenReadsTheService) {
  Session s;
  s.platform.Reply("UpdateService", R"({"Message":"updating"})");
  s.platform.Reply("DescService", Svc("Updating", "rolling"));
  s.platform.Reply("DescService", Svc("Running", "done", 1, 0, 1));
  settings::UpdateConfiguration config;
  config.ServiceConf = R"({"metadata":{"instance":1}})";
  config.Defines = {"metadata.cpu=2", "bad"};
  ASSERT_TRUE(Modify(s.settings, config, "cn-a/svc"));
  EXPECT_EQ(s.out(),
            "[OK] rolling\n"
            "[OK] Running [Total: 1, Pending: 0, Running: 1]\n"
            "[OK] Service update complete [done]\n");
  EXPECT_EQ(s.ops()[0], "UpdateService svc cn-a {\"metadata\":{\"cpu\":2,\"instance\":1}}\n");
  EXPECT_EQ(s.platform.region_lookups(), 0);
}

TEST(ModifyTest, QuietDoesNotReadAgain) {
  Session s;
  settings::UpdateConfiguration config;
  config.Quiet = true;
  ASSERT_TRUE(Modify(s.settings, config, "svc"));
  EXPECT_EQ(s.out(), "[OK] Service is updating\n");
  EXPECT_THAT(s.ops(), ElementsAre("UpdateService svc cn-fake {}\n"));
}

TEST(ModifyTest, UpdateErrorThroughHandleError) {
  Session s;
  s.platform.Fail("UpdateService", 404, "service [svc] not found", "R-9");
  base::Result<void> r = Modify(s.settings, {}, "cn-a/svc");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "service [svc] not found");
  EXPECT_EQ(s.out(), "[RequestId]: R-9\n");
}

}  // namespace
}  // namespace vemocmd
