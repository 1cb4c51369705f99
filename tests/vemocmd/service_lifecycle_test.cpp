/*
 * Checks the commands that change a service: stop, start, delete, version, release, mirror,
 * scaling, worker removal and sync. Questions() lists the commands that ask first, and two tests
 * run that one table through refusal, consent, force and failure. Later tests cover the waiting
 * commands, whose polls are answered from the DescService queue while the fake clock records the
 * sleeps without spending time. Order matters throughout: argument checks, question, request,
 * operation, then wait or final line, and several expectations exist to pin that order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "vemocmd/service.h"
#include "vemocmd/service_session.h"

namespace vemocmd {
namespace {

using ::testing::ElementsAre;
using testing::Session;

using Command = std::function<base::Result<void>(Session&, bool force)>;

// One row per command that asks before acting. The question has no line break at its end, so
// whatever is printed next follows on the same line, and op is the full line as Session::ops
// renders it.
struct Question {
  const char* name;
  Command run;
  const char* question;
  const char* op;  // the operation sent once the question is answered yes
};

std::vector<Question> Questions() {
  // Takes the configuration by value and returns the changed copy, for any record that has Force
  // and Quiet. Quiet skips the wait; without it the DescService polls would join the recorded
  // operations and the comparison with a single op would fail.
  auto quiet = [](auto config, bool force) {
    config.Force = force;
    config.Quiet = true;
    return config;
  };
  // The rows outlive this function, so those that use quiet capture it by copy.
  return {
      {"stop",
       [=](Session& s, bool f) {
         // The one row without a region in the service name, which is why its question and
         // operation show the platform's cn-fake.
         return Stop(s.settings, quiet(settings::StopConfiguration{}, f), "svc");
       },
       "Are you sure to stop the service [svc] in [cn-fake]? [Y/n]", "StopService svc cn-fake"},
      {"start",
       [=](Session& s, bool f) {
         return Start(s.settings, quiet(settings::StartConfiguration{}, f), "cn-a/svc");
       },
       "Are you sure to start the service [svc] in [cn-a]? [Y/n]", "StartService svc cn-a"},
      {"delete",
       [=](Session& s, bool f) {
         return Delete(s.settings, quiet(settings::DeleteConfiguration{}, f), "cn-a/svc");
       },
       "Are you sure to delete the service [svc] in [cn-a]? [Y/n]", "DeleteService svc cn-a"},
      {"version",
       [=](Session& s, bool f) {
         // The sign is kept both in the question and in what is sent.
         return Version(s.settings, quiet(settings::VersionConfiguration{}, f), "cn-a/svc", "+3");
       },
       "Are you sure to switch the service svc to version [+3]? [Y/n]", "SetVersion svc cn-a +3"},
      {"release",
       [](Session& s, bool f) {
         settings::ReleaseConfiguration c;
         c.Force = f;
         c.Weight = 30;
         return Release(s.settings, c, "cn-a/svc");
       },
       "Confirmed to release this service at weight [30%]? [Y/n]", "ReleaseService svc cn-a 30"},
      {"autoscale remove",
       [](Session& s, bool f) {
         settings::DeleteConfiguration c;
         c.Force = f;
         return AutoScalerDelete(s.settings, c, "cn-a/scaler");
       },
       "Are you sure to delete the scaler [scaler] in [cn-a]? [Y/n]",
       "DeleteScaleService scaler cn-a"},
      {"deleteworkers",
       [](Session& s, bool f) {
         settings::DeleteWorkersConfiguration c;
         c.Force = f;
         // The instances travel as one comma-separated argument and are not split.
         return DeleteServiceWorkers(s.settings, c, "cn-a/svc", "w-1,w-2");
       },
       "Are you sure to delete the instances [w-1,w-2] of service [svc] in [cn-a]? [Y/n]",
       "DeleteServiceWorker svc cn-a w-1,w-2"},
  };
}

TEST(LifecycleTest, QuestionsAndForce) {
  for (const Question& q : Questions()) {
    SCOPED_TRACE(q.name);
    // Two words are asked about again, never taken for yes.
    for (const auto& [answer, asked_again] :
         {std::pair{"n\n", ""},
          {"no thanks\nn\n", "Please type yes or no and then press enter:\n"}}) {
      // For the second pair the first line gets the reminder and the following n ends the
      // dialogue. Without that second line the test would not reach a refusal.
      Session s(answer);
      // A refusal is a success, not an error, and it comes before any request object is created.
      ASSERT_TRUE(q.run(s, false));
      EXPECT_EQ(s.out(), std::string(q.question) + asked_again);
      EXPECT_TRUE(s.platform.calls().empty());
      EXPECT_EQ(s.platform.requests(), 0);
    }
    // An empty line counts as yes, in keeping with the capital Y of the prompt.
    for (const char* answer : {"y\n", "\n"}) {
      Session s(answer);
      // The three removing commands fail when the reply has no Message. Replies are stored per
      // operation, so scripting all three does not affect the other commands.
      s.platform.Reply("DeleteService", R"({"Message":"m"})");
      s.platform.Reply("DeleteScaleService", R"({"Message":"m"})");
      s.platform.Reply("DeleteServiceWorker", R"({"Message":"m"})");
      ASSERT_TRUE(q.run(s, false));
      EXPECT_TRUE(s.out().starts_with(q.question)) << s.out();
      EXPECT_THAT(s.ops(), ElementsAre(q.op));
    }
    {
      // There is no input to read here, and the missing [Y/n] in the output shows that force
      // leaves out the question.
      Session s;
      s.platform.Reply("DeleteService", R"({"Message":"m"})");
      s.platform.Reply("DeleteScaleService", R"({"Message":"m"})");
      s.platform.Reply("DeleteServiceWorker", R"({"Message":"m"})");
      ASSERT_TRUE(q.run(s, true));
      EXPECT_EQ(s.out().find("[Y/n]"), std::string::npos) << s.out();
      EXPECT_THAT(s.ops(), ElementsAre(q.op));
    }
  }
}

TEST(LifecycleTest, OperationErrorsThroughHandleError) {
  for (const Question& q : Questions()) {
    SCOPED_TRACE(q.name);
    Session s;
    // Cuts the expected line at its first space, so "StopService svc cn-fake" gives "StopService",
    // the key under which replies are stored.
    std::string op = std::string(q.op).substr(0, std::string(q.op).find(' '));
    // The percent sign checks that the message is passed on as plain text; used as a format string
    // it would come out changed.
    s.platform.Fail(op, 500, "100% broken", "R-7");
    base::Result<void> r = q.run(s, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "100% broken");
    EXPECT_EQ(s.out(), "[RequestId]: R-7\n");
  }
}

TEST(LifecycleTest, QuietFinalLines) {
  struct Case {
    Command run;
    const char* out;
  };
  settings::StopConfiguration stop;
  stop.Quiet = stop.Force = true;
  settings::StartConfiguration start;
  start.Quiet = start.Force = true;
  settings::VersionConfiguration version;
  version.Quiet = version.Force = true;
  settings::DeleteConfiguration del;
  del.Quiet = del.Force = true;
  // The configurations already have Force set, so the bool argument is ignored. The lambdas
  // capture them by reference, which holds because they are declared before the table and outlive
  // it.
  for (const Case& c : std::vector<Case>{
           {[&](Session&s, bool) { return Stop(s.settings, stop, "a/b"); },
            "[OK] Service is stopping\n"},
           {[&](Session&s, bool) { return Start(s.settings, start, "a/b"); },
            "[OK] Service is starting\n"},
           {[&](Session&s, bool) { return Version(s.settings, version, "a/b", "2"); },
            "[OK] Service is updating\n"},
           {[&](Session&s, bool) { return Delete(s.settings, del, "a/b"); }, "[OK] bye\n"},
           // autoscale remove has no wait whatever its record says.
           {[&](Session&s, bool) { return AutoScalerDelete(s.settings, del, "a/b"); },
            "[OK] bye\n"},
       }) {
    Session s;
    s.platform.Reply("DeleteService", R"({"Message":"bye"})");
    s.platform.Reply("DeleteScaleService", R"({"Message":"bye"})");
    ASSERT_TRUE(c.run(s, true));
    EXPECT_EQ(s.out(), c.out);
    // No sleep means that no wait loop was entered.
    EXPECT_TRUE(s.clock.sleeps().empty());
  }
}

TEST(LifecycleTest, MissingMessageFailsAfterTheOperation) {
  settings::DeleteConfiguration del;
  del.Force = del.Quiet = true;
  settings::DeleteWorkersConfiguration workers;
  workers.Force = true;
  for (const Command& run : std::vector<Command>{
           [&](Session&s, bool) { return Delete(s.settings, del, "a/b"); },
           [&](Session&s, bool) { return AutoScalerDelete(s.settings, del, "a/b"); },
           [&](Session&s, bool) { return DeleteServiceWorkers(s.settings, workers, "a/b", "w"); },
       }) {
    // Nothing is scripted, so the operation is answered with an empty object that has no Message.
    Session s;
    base::Result<void> r = run(s, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Failed to parse: Message");
    // Exactly one call: the operation itself did go out before the error, and no polling followed
    // it. A caller can't take this error to mean that nothing was deleted.
    EXPECT_EQ(s.platform.calls().size(), 1u);
  }
}

TEST(StopTest, WaitsUntilNoInstanceIsLeft) {
  Session s;
  // Three polls: a failure that is reported and retried, a state with one instance still running,
  // and the final one. The last reply has no RunningInstance, which counts as 0.
  s.platform.Fail("DescService", 500, "busy");
  s.platform.Reply("DescService", R"({"Status":"Stopping","TotalInstance":2,"RunningInstance":1})");
  s.platform.Reply("DescService", R"({"Status":"Stopped","TotalInstance":2})");
  settings::StopConfiguration config;
  config.Force = true;
  ASSERT_TRUE(Stop(s.settings, config, "a/svc"));
  EXPECT_EQ(s.out(),
            "Warning: error occured, retry [RequestId: , Code: 500, Message: busy]\n"
            "[OK] Stopping [Total: 2, Pending: 0, Running: 1]\n"
            "[OK] Stopped [Total: 2, Pending: 0, Running: 0]\n"
            "[OK] Service is stopped\n");
  EXPECT_EQ(s.clock.sleeps(), std::vector<base::Duration>(3, std::chrono::seconds(2)));
  // One request for the stop and one for each of the three polls; every poll also has its own
  // sleep of two seconds.
  EXPECT_EQ(s.platform.requests(), 4);
}

TEST(StopTest, DeletedDuringTheWait) {
  Session s;
  // A 404 ends the wait as a success, since a service that no longer exists can't be running.
  // Compare the 500 above, which is retried.
  s.platform.Fail("DescService", 404, "service [svc] not found");
  settings::StopConfiguration config;
  config.Force = true;
  ASSERT_TRUE(Stop(s.settings, config, "a/svc"));
  EXPECT_EQ(s.out(), "[OK] Service was deleted\n[OK] Service is stopped\n");
}

TEST(DeleteTest, WaitsForNotFound) {
  Session s;
  // The first output line is this Message; the lines after it come from the polls.
  s.platform.Reply("DeleteService", R"({"Message":"Service [svc] is terminating"})");
  s.platform.Reply("DescService", R"({"Status":"Terminating"})");
  // Any failure other than 404 counts as still terminating, so the 500 prints the same line as the
  // status before it, without the warning that Stop gives. Only the 404 proves the deletion and
  // ends the loop, after three polls and three sleeps.
  s.platform.Fail("DescService", 500, "busy");
  s.platform.Fail("DescService", 404, "gone");
  settings::DeleteConfiguration config;
  config.Force = true;
  ASSERT_TRUE(Delete(s.settings, config, "a/svc"));
  EXPECT_EQ(s.out(),
            "[OK] Service [svc] is terminating\n"
            "[OK] Service is terminating\n"
            "[OK] Service is terminating\n"
            "[OK] Service was deleted successfully\n");
  EXPECT_EQ(s.clock.sleeps(), std::vector<base::Duration>(3, std::chrono::seconds(2)));
}

TEST(StartTest, WaitsForRunning) {
  Session s;
  // While the service is deploying, its Message is printed as the progress line. The second reply
  // reaches Running, which prints the counts and ends the wait.
  s.platform.Reply("DescService", R"({"Status":"Deploying","Message":"starting"})");
  s.platform.Reply("DescService", R"({"Status":"Running","TotalInstance":1,"RunningInstance":1})");
  settings::StartConfiguration config;
  config.Force = true;
  ASSERT_TRUE(Start(s.settings, config, "a/svc"));
  EXPECT_EQ(s.out(),
            "[OK] starting\n"
            "[OK] Running [Total: 1, Pending: 0, Running: 1]\n"
            "[OK] Service is running\n");
}

TEST(VersionTest, Checks) {
  struct Case {
    const char* version;
    const char* error;  // nullptr: sent as typed
  };
  // Text that isn't a whole number in the 64-bit range fails to convert, including a leading
  // space, a double sign and twenty nines. 0 and -3 do convert and fail the later range check
  // instead.
  for (const Case& c : std::vector<Case>{
           {"abc", "version can't be converted to a number"},
           {"", "version can't be converted to a number"},
           {"1.5", "version can't be converted to a number"},
           {" 2", "version can't be converted to a number"},
           {"+-2", "version can't be converted to a number"},
           {"99999999999999999999", "version can't be converted to a number"},
           {"0", "version should be greater than 0"},
           {"-3", "version should be greater than 0"},
           {"+4", nullptr},
           {"007", nullptr},
       }) {
    SCOPED_TRACE(c.version);
    Session s("y\n");
    settings::VersionConfiguration config;
    config.Quiet = true;
    base::Result<void> r = Version(s.settings, config, "a/svc", c.version);
    // The question comes first, then the check; a refused version is never sent.
    EXPECT_TRUE(s.out().starts_with("Are you sure to switch the service svc to version [" +
                                    std::string(c.version) + "]? [Y/n]"));
    // A refused version stops before the request object is made, even though the question was
    // answered with yes.
    EXPECT_EQ(s.platform.requests(), c.error ? 0 : 1);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
      EXPECT_TRUE(s.platform.calls().empty());
    } else {
      ASSERT_TRUE(r);
      // The text is sent untouched: +4 keeps its sign and 007 its zeros, so the parsed number
      // serves the check only.
      EXPECT_THAT(s.ops(), ElementsAre("SetVersion svc a " + std::string(c.version)));
    }
  }
}

TEST(ReleaseTest, WeightRangeAndLines) {
  struct Case {
    int64_t weight;
    const char* out;
  };
  // Both ends of the range are valid and add a second line about the traffic; 50 stands for the
  // values between, which get the first line alone.
  for (const Case& c : std::vector<Case>{
           {101, nullptr},
           {-1, nullptr},
           {100,
            "[OK] Service [svc] is weighted to 100% now\n"
            "[OK] Service [svc] is swallowing all traffic\n"},
           {0,
            "[OK] Service [svc] is weighted to 0% now\n"
            "[OK] Service [svc] is abandoned from traffic\n"},
           {50, "[OK] Service [svc] is weighted to 50% now\n"},
       }) {
    SCOPED_TRACE(c.weight);
    Session s;
    settings::ReleaseConfiguration config;
    config.Weight = c.weight;
    // Without -f: the range check comes before the question and the region.
    base::Result<void> r = Release(s.settings, config, c.out ? "cn-a/svc" : "svc");
    if (!c.out) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), "weight should be in [0, 100]");
      EXPECT_EQ(s.out(), "");
      // Neither counter goes below zero, so a sum of 0 means that both are 0.
      EXPECT_EQ(s.platform.requests() + s.platform.region_lookups(), 0);
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(s.out(), "Confirmed to release this service at weight [" + std::to_string(c.weight) +
                           "%]? [Y/n]" + c.out);
  }
}

TEST(MirrorTest, TargetsKeepEmptyPieces) {
  struct Case {
    const char* targets;
    const char* op;
  };
  // The targets are split at each comma and empty pieces are kept. "a,,b" gives three targets, the
  // middle one showing as a double space, and an empty string gives one empty target, seen as the
  // trailing space. The ratio of 20 is recorded ahead of them.
  for (const Case& c : std::vector<Case>{
           {"a,,b", "MirrorService svc cn-a 20 a  b"},
           {"", "MirrorService svc cn-a 20 "},
           {"x", "MirrorService svc cn-a 20 x"},
       }) {
    Session s;
    s.platform.Reply("MirrorService", R"({"Message":"mirrored"})");
    settings::MirrorConfiguration config;
    config.Targets = c.targets;
    config.Ratio = 20;
    ASSERT_TRUE(Mirror(s.settings, config, "cn-a/svc"));
    EXPECT_THAT(s.ops(), ElementsAre(c.op));
    EXPECT_EQ(s.out(), "[OK] mirrored\n");
  }
}

TEST(AutoScalerTest, LoadsTheScalerWithDefines) {
  Session s;
  settings::AutoScalerConfig config;
  config.ServiceConf = R"({"min":1})";
  config.Defines = {"max=5"};
  ASSERT_TRUE(AutoScaler(s.settings, config, "svc"));
  // The define is merged into the configuration with 5 as a number, not a string. The result is
  // written compactly with sorted keys, so max precedes min, and ends with a line break that
  // belongs to the argument.
  EXPECT_THAT(s.ops(), ElementsAre("AutoScaleService svc cn-fake {\"max\":5,\"min\":1}\n"));
  // A reply without a message prints an empty line.
  EXPECT_EQ(s.out(), "[OK] \n");
}

TEST(SyncTest, NamesTheServiceWithoutRegion) {
  Session s;
  // No reply is scripted, so the command gets an empty object: its final line is built from the
  // service name, not from a Message.
  ASSERT_TRUE(Sync(s.settings, "cn-a/svc"));
  EXPECT_EQ(s.out(), "[OK] Service [svc] has been successfully synchronized\n");
  EXPECT_THAT(s.ops(), ElementsAre("SyncService svc cn-a"));
}

}  // namespace
}  // namespace vemocmd
