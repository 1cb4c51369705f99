// Runs the vemocmd executable as a process: exit status and both streams.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "cmd/vemocmd/run_vemocmd.h"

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

}  // namespace
