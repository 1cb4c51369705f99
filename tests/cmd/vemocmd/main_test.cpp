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

// A shared C++ library linked in would bring a second, shared C++ runtime
// beside the static one (and most of the start-up time); the two large C
// libraries are loaded only by the commands that need them.
TEST(MainTest, LoadsNoCppRuntimeNorTheLargeLibrariesAtStart) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer runtimes are shared C++ libraries";
#endif
  const std::string listing = SharedLibraries(VEMOCMD_PATH);
  EXPECT_THAT(listing, testing::HasSubstr("libc.so"));
  EXPECT_THAT(listing, testing::Not(testing::HasSubstr("libstdc++")));
  EXPECT_THAT(listing, testing::Not(testing::HasSubstr("libgcc_s")));
  // Loaded on first use, by the commands that sign or send.
  EXPECT_THAT(listing, testing::Not(testing::HasSubstr("libcrypto")));
  EXPECT_THAT(listing, testing::Not(testing::HasSubstr("libcurl")));
}

}  // namespace
