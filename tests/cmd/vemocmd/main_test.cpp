// Runs the vemocmd executable as a process: exit status and both streams.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

struct Process {
  int status;
  std::string out;
  std::string err;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Process RunVemocmd(std::vector<std::string> args) {
  const std::string binary = VEMOCMD_PATH;
  const auto tmp = std::filesystem::temp_directory_path();
  const std::string stem = "vemocmd_main_test_" + std::to_string(getpid());
  const auto out_path = tmp / (stem + ".out");
  const auto err_path = tmp / (stem + ".err");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid;
  int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << binary;
  int wait_status = 0;
  if (spawned == 0) waitpid(pid, &wait_status, 0);
  Process p{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, ReadFile(out_path),
            ReadFile(err_path)};
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return p;
}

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
  EXPECT_THAT(p.err, testing::EndsWith("show version\n\nunknown flag: --nope\n"));
}

}  // namespace
