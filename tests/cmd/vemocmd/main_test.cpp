// Runs the vemocmd executable as a process: exit status and both streams.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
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

// The program against the platform test server, with HOME an empty directory.
class PlatformRunTest : public testing::Test {
 protected:
  PlatformRunTest() : server_(Options()) { EXPECT_TRUE(server_.Start()); }
  static fakes::platform::Options Options() {
    fakes::platform::Options options;
    options.access_id = "main-id";
    options.access_key = "main-key";
    return options;
  }
  // The arguments after the flags that reach the server.
  Process Run(std::vector<std::string> args, const SpawnOptions& spawn = {}) {
    args.insert(args.begin(), {"--access_id", "main-id", "--access_key", "main-key", "--endpoint",
                               server_.endpoint()});
    return RunVemocmd(std::move(args), {{"HOME", home_.path()}}, spawn);
  }

  fakes::platform::Server server_;
  viper::testing::TempDir home_;
};

// Output lost to a full disk or a closed descriptor fails the run with one
// line on standard error, where it ended 0 having said nothing. A run that
// failed already (its "[FAILED]" line lost too) keeps its status, 255.
TEST_F(PlatformRunTest, UnwritableStandardOutputFailsTheRun) {
  server_.AddService("cn-shanghai", "svc", nlohmann::json::object(), {"Running"});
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
    ASSERT_EQ(Run(c.args).status, c.status == 1 ? 0 : c.status) << c.args[0];
    for (const UnwritableOutput& output : UnwritableOutputs()) {
      SCOPED_TRACE(c.args[0] + ": " + output.err);
      Process p = Run(c.args, {.out = output.out});
      EXPECT_EQ(p.status, c.status);
      EXPECT_EQ(p.err, output.err);
    }
  }
}

// A file named as a job configuration (of create, test, update with its
// defines, a network configuration), the credentials file such a
// configuration names, or a description is read only when it is a regular
// file of a few MiB: /dev/zero grew without end and a FIFO without a writer
// blocked for ever. Each fails at once, as an unreadable file does, and
// nothing is sent but a look-up of the current region.
TEST_F(PlatformRunTest, NamedInputFilesAreRegularFilesOfBoundedSize) {
  const std::string fifo = home_ / "fifo", huge = home_ / "huge", job = home_ / "job.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  viper::testing::WriteText(huge, "{\"name\":\"svc\"" + std::string(5 << 20, ' ') + "}");
  viper::testing::WriteText(job, R"({"name":"svc","zibcredentials":"/dev/zero"})");
  const struct {
    std::string file, reason;
  } files[] = {
      {"/dev/zero", "open /dev/zero: not a regular file"},
      {fifo, "open " + fifo + ": not a regular file"},
      {huge, "read " + huge + ": file too large"},
      {job, "zibcredentials file [/dev/zero] open error: open /dev/zero: not a regular file"},
  };
  const std::vector<std::vector<std::string>> commands = {{"create", "@"},
                                                          {"test", "@"},
                                                          {"update", "-s", "@", "-D", "a=1", "svc"},
                                                          {"resource", "network", "-s", "@", "g"},
                                                          {"vindex", "create", "r/i", "@"}};
  for (const auto& named : files) {
    for (std::vector<std::string> args : commands) {
      // A description is no job configuration: it names no credentials file.
      if (named.file == job && args[0] == "vindex") continue;
      SCOPED_TRACE(args[0] + " " + named.file);
      std::replace(args.begin(), args.end(), std::string("@"), named.file);
      Process p = Run(args, {.bounded = true});
      EXPECT_EQ(p.status, 255);
      EXPECT_THAT(p.out, testing::EndsWith("[FAILED] " + named.reason + "\n"));
    }
  }
  for (const auto& request : server_.requests()) {
    EXPECT_EQ(request.method, "GET") << request.path;  // nothing created or changed
  }
}

}  // namespace
