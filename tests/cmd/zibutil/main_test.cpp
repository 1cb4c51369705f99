// Runs the zibutil executable as a process: exit status and both streams.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "build_paths/build_paths.h"
#include "cmd/run_program.h"
#include "fakes/zib/server.h"

namespace {

using testing::HasSubstr;

// Runs the built zibutil binary through RunProgram and compares its exit status, standard output
// and standard error with expected texts, for usage, version, bad input and output that can't be
// written. The tests share this helper, which fills in a fixed home and locale so that the
// caller's machine doesn't change the result. Tests that need an object storage start a
// LocalStorage and extend their arguments with its endpoint and credentials.
Process RunZibutil(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                   const SpawnOptions& spawn = {}) {
  // try_emplace leaves a value that the test passed, so {"LANG", "zh_CN.UTF-8"} wins over "C". The
  // home directory shows up in the expected error for a missing config file; change both together.
  env.try_emplace("HOME", "/nonexistent-home");
  env.try_emplace("LANG", "C");
  env.try_emplace("LC_ALL", "");
  env.try_emplace("LC_MESSAGES", "");
  return RunProgram(BinaryPath(ZIBUTIL_PATH), std::move(args), env, spawn);
}

TEST(ZibutilMainTest, WithoutArgumentsUsageAndStatusZero) {
  Process p = RunZibutil({});
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.out,
            "Usage: zibutil [command] [args...] [options...]\n"
            "Please use 'zibutil help command' to show help of command\n");
  EXPECT_EQ(p.err, "");
  Process chinese = RunZibutil({}, {{"LANG", "zh_CN.UTF-8"}});
  EXPECT_EQ(chinese.status, 0);
  EXPECT_THAT(chinese.out, testing::StartsWith("用法: zibutil [command] [args...] [options...]\n"));
}

TEST(ZibutilMainTest, VersionBeforeOrAfterTheCommandWord) {
  // The flag wins wherever it stands: "ls" lists nothing and "cp a b" copies nothing, and neither
  // complains about missing credentials.
  const std::vector<std::vector<std::string>> cases = {
      {"--version"}, {"-v"}, {"ls", "--version"}, {"--version", "ls"}, {"cp", "a", "b", "-v"}};
  for (const auto& args : cases) {
    Process p = RunZibutil(args);
    EXPECT_EQ(p.status, 0) << args.back();
    EXPECT_EQ(p.out, "zibutil version: 1.4.3\n") << args.back();
    EXPECT_EQ(p.err, "") << args.back();
  }
}

TEST(ZibutilMainTest, FailuresOnStandardErrorStatusOne) {
  // The process id in the name keeps test processes that run at the same time from sharing the
  // file.
  const auto config = std::filesystem::temp_directory_path() /
                      ("zibutil_main_test_" + std::to_string(getpid()) + ".ini");
  // The unnamed stream is closed at the end of this statement, so the text is on disk before the
  // program reads it.
  std::ofstream(config) << "[Credentials]\nlanguage = fr\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"ls", "--nope"}, "Error: unknown option: --nope\n"},
      {{"ls", "-i"}, "Error: option -i needs a value\n"},
      {{"copy", "a", "b"},
       "Error: no such command: \"copy\", please try \"help\" for more information\n"},
      {{"stat", "zib://b", "-r", "-i", "id"},
       "Error: invalid usage of \"stat\" command, reason: the command does not support option: "
       "\"recursive\", please try \"help stat\" for more information\n"},
      {{"ls", "zib://b"},
       "Error: Read config file error: open /nonexistent-home/.zibutilconfig: no such file or "
       "directory, please try \"help config\" to set configuration or use \"--config-file\" "
       "option\n"},
      {{"ls", "zib://a", "zib://b", "-i", "id"},
       "Error: invalid usage of \"ls\" command, reason: the command needs at most 1 argument, "
       "please try \"help ls\" for more information\n"},
      {{"ls", "--config-file", config.string()},
       "Error: error value of option \"language\", the value is: fr in config file, which is "
       "not anyone of CH/EN\n"},
  };
  for (const Case& c : cases) {
    Process p = RunZibutil(c.args);
    EXPECT_EQ(p.status, 1) << c.args[0];
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, c.err);
  }
  std::filesystem::remove(config);
}

// The local object storage, and the options that reach it.
class LocalStorage {
 public:
  // A constructor can't use the ASSERT macros, so a failed start is recorded and construction goes
  // on.
  LocalStorage() : server_(Options()) { EXPECT_TRUE(server_.Start()); }
  fakes::zib::Server& server() { return server_; }
  // The arguments followed by the endpoint and the credentials.
  std::vector<std::string> With(std::vector<std::string> args) const {
    // args is a copy, so the caller's list stays as it was. The id and key must equal those in
    // Options().
    args.insert(args.end(), {"-e", server_.endpoint(), "-i", "demo-id", "-k", "secret"});
    return args;
  }

 private:
  // Static because it runs while server_ is still being initialized.
  static fakes::zib::Options Options() {
    fakes::zib::Options options;
    options.access_id = "demo-id";
    options.access_key = "secret";
    return options;
  }
  fakes::zib::Server server_;
};

TEST(ZibutilMainTest, CopyAgainstTheLocalObjectStorage) {
  LocalStorage storage;
  auto with = [&](std::vector<std::string> args) { return storage.With(std::move(args)); };
  Process one = RunZibutil(with({"cp", "a"}));
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.out, "");
  EXPECT_EQ(one.err,
            "Error: invalid usage of \"cp\" command, reason: the command needs at least 2 "
            "arguments, please try \"help cp\" for more information\n");
  Process two = RunZibutil(with({"cp", "a", "zib://bucket/a", "--payer", "requester"}));
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.err, "Error: invalid request payer: requester, please check\n");
  // Both runs were refused on their arguments alone, before a request went out.
  EXPECT_TRUE(storage.server().requests().empty());
}

// Output lost to a full disk or a closed descriptor fails the run with one
// line on standard error: a script's `zibutil ls > list` must not take an
// empty list for success. A listing too long for one stdio buffer fails while
// it runs, the short texts only at the final flush. With the descriptor
// closed, a socket or file opened later must not take its number: cp's report
// would go there (the downloaded file must hold the object's bytes only).
TEST(ZibutilMainTest, UnwritableStandardOutputFailsTheRun) {
  LocalStorage storage;
  for (int i = 0; i < 300; ++i)
    storage.server().PutObject("bkt", "dir/key-" + std::to_string(i), "x");
  std::string pattern = (std::filesystem::temp_directory_path() / "zibutil-main-XXXXXX").string();
  // mkdtemp writes the final name over the X's in pattern, which therefore has to be a mutable
  // string.
  const std::string dir = mkdtemp(pattern.data());
  const std::vector<std::vector<std::string>> commands = {{"help"},
                                                          {"help", "ls"},
                                                          {"--version"},
                                                          {"ls", "-s", "zib://bkt/"},
                                                          {"ls", "zib://bkt/dir/"},
                                                          {"cp", "zib://bkt/dir/key-1", "got"}};
  for (std::vector<std::string> args : commands) {
    // Built before the credentials are added, so a failure names just the command and its first
    // argument.
    const std::string command = args[0] + (args.size() > 1 ? " " + args[1] : "");
    if (args[0] != "help" && args[0] != "--version") args = storage.With(args);
    // With writable output the same command must succeed, so that a failure below can only come
    // from the output.
    ASSERT_EQ(RunZibutil(args, {}, {.cwd = dir}).status, 0) << command;
    for (const UnwritableOutput& output : UnwritableOutputs()) {
      SCOPED_TRACE(command + ": " + output.err);
      // A file left by the run before would let the content check pass without a new download.
      std::filesystem::remove(dir + "/got");
      Process p = RunZibutil(args, {}, {.cwd = dir, .out = output.out});
      EXPECT_EQ(p.status, 1);
      EXPECT_EQ(p.err, output.err);
      if (args[0] == "cp") {
        EXPECT_EQ(ReadFile(dir + "/got"), "x");
      }
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
