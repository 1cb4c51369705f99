// Runs the vemocmd executable as a process: exit status and both streams.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "cmd/vemocmd/run_vemocmd.h"
#include "fakes/platform/server.h"
#include "util/viper/test_support.h"

namespace {

TEST(MainTest, AloneUsageOnStandardErrorStatusZero) {
  Process p = RunVemocmd({});
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.out, "");
  EXPECT_THAT(p.err, testing::StartsWith("Usage:\n  vemocmd [flags]\n"));
}

TEST(MainTest, VersionOnStandardOutput) {
  Process p = RunVemocmd({"-v"});
  EXPECT_EQ(p.status, 0);
  EXPECT_THAT(p.out, testing::MatchesRegex("Version: 2\\.0\\.8-[0-9a-f]{8}\n"));
  EXPECT_EQ(p.err, "");
}

TEST(MainTest, HelpOnStandardOutput) {
  Process p = RunVemocmd({"--help"});
  EXPECT_EQ(p.status, 0);
  EXPECT_THAT(p.out, testing::StartsWith("vemocmd is a command line tool controlling the vemo "
                                         "services\n\nUsage:\n"));
  EXPECT_EQ(p.err, "");
}

TEST(MainTest, ParserFailureRepeatsTheMessageAndExitsOne) {
  Process p = RunVemocmd({"--nope"});
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.out, "");
  EXPECT_THAT(p.err, testing::StartsWith("Error: unknown flag: --nope\nUsage:\n"));
  EXPECT_THAT(p.err, testing::EndsWith("about a command.\n\nunknown flag: --nope\n"));
}

// Output lost to a full disk or a closed descriptor fails the run with one
// line on standard error, where it ended 0 having said nothing. A run that
// failed already (its "[FAILED]" line lost too) keeps its status, 255.
TEST(MainTest, UnwritableStandardOutputFailsTheRun) {
  fakes::platform::Options options;
  options.access_id = "main-id";
  options.access_key = "main-key";
  fakes::platform::Server server(options);
  ASSERT_TRUE(server.Start());
  server.AddService("cn-shanghai", "svc", nlohmann::json::object(), {"Running"});
  viper::testing::TempDir home;
  const std::vector<std::string> platform = {"--access_id", "main-id",    "--access_key",
                                             "main-key",    "--endpoint", server.endpoint()};
  const struct {
    std::vector<std::string> args;
    int status;  // with standard output unwritable; 0 or 255 as it is
  } cases[] = {
      {{"-v"}, 1},
      {{"--help"}, 1},
      {{"list"}, 1},
      {{"describe", "svc"}, 1},
      {{"describe", "nosuch"}, 255},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    if (args.size() > 1 || args[0] == "list") {
      args.insert(args.begin(), platform.begin(), platform.end());
    }
    ASSERT_EQ(RunVemocmd(args, {{"HOME", home.path()}}).status, c.status == 1 ? 0 : c.status)
        << c.args[0];
    for (const UnwritableOutput& output : UnwritableOutputs()) {
      SCOPED_TRACE(c.args[0] + ": " + output.err);
      Process p = RunVemocmd(args, {{"HOME", home.path()}}, {.out = output.out});
      EXPECT_EQ(p.status, c.status);
      EXPECT_EQ(p.err, output.err);
    }
  }
}

}  // namespace
