/*
 * Runs the commands that create, shrink, delete and reconnect resource groups against a fake
 * platform server and a fake clock. A test queues replies with Script or gives the server a group
 * with AddResource, runs one command, and then compares the requests sent, the console text and
 * the clock. Scripted replies to a request are used in the order they were queued, with -1 for one
 * that repeats without end. Since the waits sleep on the fake clock, timeouts of many minutes pass
 * at once and can be checked to the second.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "vemocmd/resource.h"
#include "vemocmd/resource_task_fixture.h"
#include "vemocmd/resource_wait.h"

namespace vemocmd {
namespace {

using std::chrono::seconds;

// Adds to the platform fixture a builder for group replies and a measure of the fake time a
// command took.
class ResourceChangeTest : public PlatformCommandTest {
 protected:
  // The arguments are put into the JSON as they are, without escaping, so they must hold no quotes
  // or backslashes.
  std::string Group(int count, const std::string& status, const std::string& message = "") {
    return R"({"Code":200,"ResourceName":"g","ClusterId":"c","InstanceCount":)" +
           std::to_string(count) + R"(,"Status":")" + status + R"(","Message":")" + message +
           R"("})";
  }
  seconds Elapsed() { return std::chrono::duration_cast<seconds>(clock_.Now() - start_); }
  // Read when the fixture is built; clock_ belongs to the base class and so is already
  // initialized.
  base::SystemTime start_ = clock_.Now();
};

TEST_F(ResourceChangeTest, CreateWaitsUntilTheGroupIsReady) {
  ASSERT_TRUE(CreateResourceInstances(Settings(), R"({"ClusterId":"c","ResourceName":"g",
    "InstanceCount":2})"));
  EXPECT_EQ(Out(),
            "[RequestId]: FAKE-1\n"
            "[OK] Resource [g] has [2] instances, status [ResourceCreating]\n"
            "[OK] Resource [g] has [2] instances, status [ResourceReady]\n"
            "[OK] Resource [g] create instances successfully\n");
  // The first read comes after one tick of two seconds, not at once: two reads take four seconds.
  EXPECT_EQ(Elapsed(), seconds(4));
  EXPECT_EQ(Sent("GET", "/api/resources/c/g").size(), 2u);
}

TEST_F(ResourceChangeTest, TheWaitKeepsToATwoSecondTicker) {
  struct Case {
    const char* name;
    // How far the clock moves during one read; this time is not counted among the sleeps.
    seconds read_takes;
    std::vector<base::Duration> want_sleeps;
  };
  // Ticks stand at 2, 4, 6 seconds and so on. With reads of one second, the read at 2 ends at 3
  // and leaves one second to sleep until 4. With reads of three seconds, the first ends at 5,
  // after the tick at 4, so the next starts at once, and so does the third: one sleep in all.
  const Case cases[] = {
      {"quick reads", seconds(0), {seconds(2), seconds(2), seconds(2)}},
      {"a read's time shortens the next wait", seconds(1), {seconds(2), seconds(1), seconds(1)}},
      {"a slow read takes the tick missed meanwhile at once", seconds(3), {seconds(2)}},
  };
  Script("GET", "/api/resources/c/g", Group(1, "ResourceCreating"), -1);
  for (const Case& c : cases) {
    // Each case has its own clock, so sleeps() starts empty and the ticks count from zero.
    base::FakeClock clock;
    base::ScopedClock scoped(clock);
    int reads = 0;
    // The callback steers the wait: no value means read again at the next tick, a value ends the
    // wait and becomes its result.
    auto result = WaitResource(Settings(), "g", "c", kResourceChangeWait,
                               [&](const Resource&) -> std::optional<base::Result<void>> {
                                 clock.Advance(c.read_takes);
                                 if (++reads == 3) return base::Result<void>{};
                                 return std::nullopt;
                               });
    EXPECT_TRUE(result) << c.name;
    EXPECT_EQ(clock.sleeps(), c.want_sleeps) << c.name;
  }
}

TEST_F(ResourceChangeTest, CreateErrorEndsWithTheGroupMessage) {
  // The configuration sent is empty, so the group and cluster to wait for come from this reply.
  Script("POST", "/api/resources", R"({"ResourceName":"g","ClusterId":"c"})");
  Script("GET", "/api/resources/c/g", Group(0, "ResourceCreateError", "no stock"));
  auto result = CreateResourceInstances(Settings(), "{}");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Resource [g] create instances failed: no stock");
}

TEST_F(ResourceChangeTest, CreateGivesUpAfterFifteenMinutes) {
  Script("POST", "/api/resources", R"({"ResourceName":"g","ClusterId":"c"})");
  // The status never becomes ready or an error, which leaves the deadline as the way out.
  Script("GET", "/api/resources/c/g", Group(1, "ResourceCreating"), -1);
  auto result = CreateResourceInstances(Settings(), "{}");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "15 minutes timeout has reached, maybe something is wrong");
  // Ticks at 2 s .. 900 s read the group; the one at 902 s finds the deadline passed.
  EXPECT_EQ(Sent("GET", "/api/resources/c/g").size(), 450u);
  // 450 reads at two-second steps reach 900 seconds; the expiry is noticed one tick later.
  EXPECT_EQ(Elapsed(), seconds(902));
}

TEST_F(ResourceChangeTest, CreateReplyWithoutTheClusterFails) {
  // Without the cluster there is no group path to poll, so the command fails before its first
  // read.
  Script("POST", "/api/resources", R"({"ResourceName":"g"})");
  auto result = CreateResourceInstances(Settings(), "{}");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Failed to parse: ClusterId");
  EXPECT_TRUE(Sent("GET", "/api/resources/c/g").empty());
}

TEST_F(ResourceChangeTest, CreateFailureIsReturnedAsTheRequestGivesIt) {
  // Served once, with HTTP status 400. The reply has no request id, so that part of the message
  // stays empty.
  Script("POST", "/api/resources", R"({"Code":400,"Message":"bad config"})", 1, 400);
  auto result = CreateResourceInstances(Settings("anonymous"), "{}");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "RequestId: , Code: 400, Message: bad config");
}

TEST_F(ResourceChangeTest, DeleteInstancesSendsTheNamesAndWaitsForTheDrop) {
  // The read before the deletion gives the starting count: 5 instances less the 2 named leaves a
  // target of 3.
  Script("GET", "/api/resources/c/g", Group(5, "ResourceReady"));
  Script("POST", "/api/resources/c/g/instances/delete",
         R"({"Code":200,"Message":"deleting 2 instances"})");
  Script("GET", "/api/resources/c/g", Group(4, "InstanceDeleting"));
  // The target is reached but the status is not ready yet, so the wait goes on. The counts shown
  // are 4 - 3 = 1, then 3 - 3 = 0.
  Script("GET", "/api/resources/c/g", Group(3, "InstanceDeleting"));
  Script("GET", "/api/resources/c/g", Group(3, "ResourceReady"));
  settings::ResourceInstanceDeleteConfiguration config;
  config.Force = true;
  // The empty name between the two commas is dropped and does not count towards the target.
  ASSERT_TRUE(DeleteResourceInstances(Settings("anonymous"), config, "c/g", "a,,b"));

  auto posted = Sent("POST", "/api/resources/c/g/instances/delete");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].body, R"({"InstanceList":["a","b"]})");
  EXPECT_EQ(Out(),
            "[OK] deleting 2 instances\n"
            "[OK] 1 Instances are deleting\n"
            "[OK] 0 Instances are deleting\n"
            "[OK] Instances were deleted successfully, resource status is [ResourceReady]\n");
  // The first read and the deletion go through one request object.
  auto reads = Sent("GET", "/api/resources/c/g");
  // One read before the deletion and three while waiting.
  ASSERT_EQ(reads.size(), 4u);
  std::string id = reads[0].HeaderValue("X-Zot-Request-Id");
  EXPECT_EQ(posted[0].HeaderValue("X-Zot-Request-Id"), id);
  // Each read of the wait carries a new request id.
  EXPECT_NE(reads[1].HeaderValue("X-Zot-Request-Id"), id);
  EXPECT_NE(reads[2].HeaderValue("X-Zot-Request-Id"), reads[1].HeaderValue("X-Zot-Request-Id"));
}

TEST_F(ResourceChangeTest, DeleteInstancesOfOnlyCommasSendsAnEmptyList) {
  server_.AddResource("c", "g", 2);
  settings::ResourceInstanceDeleteConfiguration config;
  config.Force = true;
  // No name is left after the empty ones are dropped, yet the request is still sent and the wait
  // still runs.
  ASSERT_TRUE(DeleteResourceInstances(Settings(), config, "c/g", ",,"));
  EXPECT_EQ(Sent("POST", "/api/resources/c/g/instances/delete").at(0).body,
            R"({"InstanceList":[]})");
  EXPECT_EQ(Out(),
            "[OK] 0 instances are being deleted\n"
            "[OK] 0 Instances are deleting\n"
            "[OK] Instances were deleted successfully, resource status is [ResourceReady]\n");
}

TEST_F(ResourceChangeTest, DeleteInstancesQuietReturnsAfterTheMessage) {
  server_.AddResource("c", "g", 2);
  settings::ResourceInstanceDeleteConfiguration config;
  config.Force = true;
  config.Quiet = true;
  ASSERT_TRUE(DeleteResourceInstances(Settings(), config, "c/g", "g-i1"));
  EXPECT_EQ(Out(), "[OK] 1 instances are being deleted\n");
  // The single read is the one before the deletion; Quiet skips the wait and its progress lines.
  EXPECT_EQ(Sent("GET", "/api/resources/c/g").size(), 1u);
  EXPECT_EQ(server_.Resource("c", "g")["InstanceCount"], 1);
}

TEST_F(ResourceChangeTest, DeleteInstancesAnsweredNoSendsNothing) {
  base::MemoryConsole console("n\n");
  base::ScopedConsole scoped(console);
  // The default configuration does not force, so the question is asked. Answering no is a success,
  // not an error.
  ASSERT_TRUE(DeleteResourceInstances(Settings(), {}, "c/g", "a"));
  EXPECT_EQ(console.out_text(), "Are you sure to delete the instances [a] in [g]? [Y/n]");
  // Even the read of the starting count comes after the question.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ResourceChangeTest, DeleteInstancesGivesUpAfterFiveMinutes) {
  Script("GET", "/api/resources/c/g", Group(5, "ResourceReady"));
  Script("POST", "/api/resources/c/g/instances/delete", R"({"Message":"deleting"})");
  // The count stays at 5 and the status never turns ready, so neither condition for the end is
  // met.
  Script("GET", "/api/resources/c/g", Group(5, "InstanceDeleting"), -1);
  settings::ResourceInstanceDeleteConfiguration config;
  config.Force = true;
  auto result = DeleteResourceInstances(Settings(), config, "c/g", "a");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "5 minutes timeout has reached, maybe something is wrong");
  // One read before the deletion, then one every two seconds up to 300; the tick at 302 finds the
  // deadline passed.
  EXPECT_EQ(Sent("GET", "/api/resources/c/g").size(), 1u + 150u);
  EXPECT_EQ(Elapsed(), seconds(302));
}

TEST_F(ResourceChangeTest, AFailedReadEndsTheWaitWithThePlatformMessage) {
  Script("GET", "/api/resources/c/g", Group(5, "ResourceReady"));
  Script("POST", "/api/resources/c/g/instances/delete", R"({"Message":"deleting"})");
  // The first read of the wait fails. The wait does not try again, and the error is the platform's
  // own message.
  Script("GET", "/api/resources/c/g", R"({"Message":"group is gone"})", 1, 404);
  settings::ResourceInstanceDeleteConfiguration config;
  config.Force = true;
  auto result = DeleteResourceInstances(Settings(), config, "c/g", "a");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "group is gone");
}

TEST_F(ResourceChangeTest, DeleteResourceAsksWithTheClusterAndPrintsTheMessage) {
  server_.AddResource("c", "g", 1);
  base::MemoryConsole console("y\n");
  base::ScopedConsole scoped(console);
  ASSERT_TRUE(DeleteResource(Settings(), {}, "c/g"));
  // The question ends without a newline, so the result follows it on the same line.
  EXPECT_EQ(console.out_text(),
            "Are you sure to delete the resource [g] in [c]? [Y/n][OK] Resource [g] is deleted\n");
  // The fake server gives null for a group it no longer has.
  EXPECT_TRUE(server_.Resource("c", "g").is_null());
}

TEST_F(ResourceChangeTest, DisablingTheNetworkSendsTheClosingBody) {
  server_.AddResource("c", "g", 1, {{"ExtraData", {{"vswitch_id", "vsw-1"}}}});
  settings::ResourceNetworkConfiguration config;
  config.ResourceNetworkConf = R"({"vswitch_id":"vsw-2"})";
  // Disabling wins over the configuration that is also given: the new vswitch is not sent.
  config.DisableNetwork = true;
  ASSERT_TRUE(ResourceNetworkModify(Settings(), config, "c/g"));
  auto posted = Sent("POST", "/api/resources/c/g/network");
  ASSERT_EQ(posted.size(), 1u);
  // Compared byte for byte, including the space after the colon, which the loaded configurations
  // do not have.
  EXPECT_EQ(posted[0].body, R"({"Action": "delete"})");
  EXPECT_EQ(Out(),
            "[OK] Network of resource [g] is updating\n"
            "[OK] Resource status is [ResourceNetworkUpdating]\n"
            "[OK] Resource status is [ResourceReady]\n");
}

TEST_F(ResourceChangeTest, EnablingTheNetworkSendsTheLoadedConfiguration) {
  server_.AddResource("c", "g", 1);
  settings::ResourceNetworkConfiguration config;
  config.ResourceNetworkConf = R"({"vswitch_id": "vsw-2", "vpc_id": "vpc-1"})";
  ASSERT_TRUE(ResourceNetworkModify(Settings(), config, "c/g"));
  // The text was loaded and written out again: sorted keys, no spaces and a closing newline,
  // unlike the input above.
  EXPECT_EQ(Sent("POST", "/api/resources/c/g/network").at(0).body,
            "{\"vpc_id\":\"vpc-1\",\"vswitch_id\":\"vsw-2\"}\n");
  EXPECT_EQ(server_.Resource("c", "g")["ExtraData"]["vswitch_id"], "vsw-2");
}

TEST_F(ResourceChangeTest, AnUnreadableNetworkFileFailsBeforeAnythingIsSent) {
  settings::ResourceNetworkConfiguration config;
  config.ResourceNetworkConf = "/nonexistent/network.json";
  // The configuration is loaded even when the network is to be disabled, so an unreadable file
  // still stops the command.
  config.DisableNetwork = true;
  auto result = ResourceNetworkModify(Settings(), config, "c/g");
  ASSERT_FALSE(result);
  EXPECT_TRUE(Sent("POST", "/api/resources/c/g/network").empty());
}

TEST_F(ResourceChangeTest, ANetworkErrorStatusEndsTheProcess) {
  server_.AddResource("c", "g", 1);
  Script("GET", "/api/resources/c/g", Group(1, "ResourceNetworkUpdating"));
  // The second read of the wait brings the error status together with the message to show.
  Script("GET", "/api/resources/c/g", Group(1, "NetworkError", "vswitch not found"));
  settings::ResourceNetworkConfiguration config;
  config.DisableNetwork = true;
  // This failure ends the process instead of coming back as a result, so the test captures the
  // exit status.
  int status = ExitStatus([&] { return ResourceNetworkModify(Settings(), config, "c/g"); });
  EXPECT_EQ(status, -1);
  // The status line is printed before the status is judged, so NetworkError shows up ahead of the
  // failure.
  EXPECT_EQ(Out(),
            "[OK] Network of resource [g] is updating\n"
            "[OK] Resource status is [ResourceNetworkUpdating]\n"
            "[OK] Resource status is [NetworkError]\n"
            "[FAILED] vswitch not found\n");
}

}  // namespace
}  // namespace vemocmd
