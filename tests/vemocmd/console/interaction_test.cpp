/*
 * Exercises the helpers that ask the user to confirm, find a string in a list, split a region/name
 * argument, look into a directory and run a command line. Where prompts or output matter, a
 * MemoryConsole takes the place of the real console for the scope of the test, so the text can be
 * compared exactly. The command tests start real child processes, except for the last, which puts
 * in a fake runner and checks the process specification that reaches it.
 */
#include "vemocmd/console/interaction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/console.h"
#include "base/process.h"
#include "base/shell_quote.h"

namespace console {
namespace {

constexpr const char* kPlease = "Please type yes or no and then press enter:\n";

// A blank line or the end of input means yes. Blanks around the word are dropped, and the
// spellings y, Yes, NO, n and N are taken, but nO and yES are not and bring another prompt.
TEST(AskForConfirmationTest, Answers) {
  struct Case {
    std::string input;
    bool answer;
    int reprompts;
  };
  for (const Case& c : std::vector<Case>{
           {"", true, 0},  // end of input
           {"\n", true, 0},
           {"   \n", true, 0},
           {"y\n", true, 0},
           {"  Yes \r\n", true, 0},
           {"NO\n", false, 0},
           {"maybe\ny\n", true, 1},
           // Two words are no answer: "no thanks" must not count as yes.
           {"no thanks\nn\n", false, 1},
           {"nO\nyES\nN\n", false, 2},
           {"maybe", true, 1},  // the word, then the end of input
       }) {
    base::MemoryConsole console(c.input);
    // Declared after the console it is given, so that it is destroyed first.
    base::ScopedConsole use(console);
    EXPECT_EQ(AskForConfirmation("Delete service s1?"), c.answer) << c.input;
    std::string expected = "Delete service s1? [Y/n]";
    // Each answer that is not understood adds this line once; the question itself is not repeated.
    for (int i = 0; i < c.reprompts; ++i) expected += kPlease;
    EXPECT_EQ(console.out_text(), expected) << c.input;
  }
}

// Without a question the prompt is left out, but the answer is still read: "n" gives false.
TEST(AskForConfirmationTest, EmptyQuestionPrintsNothing) {
  base::MemoryConsole console("n\n");
  base::ScopedConsole use(console);
  EXPECT_FALSE(AskForConfirmation(""));
  EXPECT_EQ(console.out_text(), "");
}

// The result is the index of the first equal element, or -1. Case counts, and an empty list holds
// nothing, not even the empty string.
TEST(PosStringTest, ExactFirstMatch) {
  std::vector<std::string> list = {"a", "b", "a"};
  EXPECT_EQ(posString(list, "a"), 0);
  EXPECT_EQ(posString(list, "b"), 1);
  EXPECT_EQ(posString(list, "A"), -1);
  EXPECT_EQ(posString({}, ""), -1);
}

// The argument is split only if it has exactly one slash, so "a/b/c" is a name as a whole. An
// empty part on either side of that slash is kept as it is.
TEST(GetNameAndRegionTest, Splits) {
  struct Case {
    const char* argument;
    const char* name;
    const char* region;
  };
  for (const Case& c : std::vector<Case>{{"cn-shanghai/svc", "svc", "cn-shanghai"},
                                         {"svc", "svc", "current"},
                                         {"a/b/c", "a/b/c", "current"},
                                         {"/svc", "svc", ""},
                                         {"r/", "", "r"}}) {
    // Counts the calls of the fallback. It may be asked once, and only when the argument names no
    // region; the empty region of "/svc" counts as named and must not trigger it.
    int asked = 0;
    NameAndRegion got = GetNameAndRegion(c.argument, [&] {
      ++asked;
      return std::string("current");
    });
    EXPECT_EQ(got.name, c.name) << c.argument;
    EXPECT_EQ(got.region, c.region) << c.argument;
    EXPECT_EQ(asked, std::string(c.region) == "current" ? 1 : 0) << c.argument;
  }
}

// Gives each test an empty directory of its own. The process id and the test name in the path keep
// test processes that run side by side apart.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vemocmd_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier run that ended before TearDown may have left files under the same process id.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

using IsDirEmptyTest = TempDir;

TEST_F(IsDirEmptyTest, EmptyFullAndMissing) {
  EXPECT_EQ(IsDirEmpty(dir_.string()), true);
  // The temporary stream is closed at the end of this statement, so the file exists before the
  // next check.
  std::ofstream(dir_ / "file") << "x";
  EXPECT_EQ(IsDirEmpty(dir_.string()), false);

  std::string missing = (dir_ / "missing").string();
  base::Result<bool> gone = IsDirEmpty(missing);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "open " + missing + ": no such file or directory");

  std::string file = (dir_ / "file").string();
  // A plain file can be opened, so the failure shows up only when its entries are read, and the
  // message names that step instead of the open.
  base::Result<bool> not_dir = IsDirEmpty(file);
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(not_dir.error().message(), "readdirent " + file + ": not a directory");
}

TEST(RunCommandTest, QuotedValueArrivesAsOneUnchangedArgument) {
  // Unquoted, this text would run the echo commands, expand $HOME, * and ~, and end the command at
  // the line feed. The expected "1|" proves that it arrived as a single argument.
  const std::string value = "it's a \"test\"; $(echo injected) `echo x` \\ $HOME * ~ '' \n end";
  // The child reports its argument count and first argument on standard
  // error and fails, so the captured text comes back as the error.
  std::string line =
      "set -- " + base::ShellQuote(value) + "; printf '%s|%s' \"$#\" \"$1\" >&2; exit 3";
  base::Result<void> run = RunCommand(line, false);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message(), "1|" + value);
}

// In quiet mode standard output is dropped and standard error becomes the message, without the
// line breaks at its end; leading blanks and inner line breaks stay. A silent failure therefore
// has an empty message, and what a successful command writes to standard error is lost.
TEST(RunCommandTest, NotVerbose) {
  struct Case {
    const char* line;
    bool ok;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {"echo out; echo err >&2", true, ""},
           {"printf 'bad 100%%d\\r\\n\\n' >&2; exit 1", false, "bad 100%d"},
           {"printf ' \\nkeep inner\\nlines\\n' >&2; exit 2", false, " \nkeep inner\nlines"},
           {"exit 4", false, ""},
       }) {
    base::MemoryConsole console;
    base::ScopedConsole use(console);
    base::Result<void> run = RunCommand(c.line, false);
    EXPECT_EQ(run.has_value(), c.ok) << c.line;
    if (!run) {
      EXPECT_EQ(run.error().message(), c.error) << c.line;
    }
    EXPECT_EQ(console.out_text(), "") << c.line;
  }
}

// With both streams passed through there is no captured text for the error, which then carries the
// exit status.
TEST(RunCommandTest, VerboseSendsBothStreamsToStandardOutput) {
  base::MemoryConsole console;
  base::ScopedConsole use(console);
  base::Result<void> run = RunCommand("echo out; echo err >&2; echo more; exit 2", true);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message(), "exit status 2");
  EXPECT_EQ(console.out_text(), "out\nerr\nmore\n");
  EXPECT_TRUE(RunCommand("true", true));
}

// The fake fails each call before a process exists. Quiet mode reports only captured text and so
// has an empty message, while verbose mode hands on the runner's own error.
TEST(RunCommandTest, RunsBashThroughTheRunnerSeam) {
  base::FakeProcessRunner runner([](const base::ProcessSpec&) -> base::Result<base::ProcessResult> {
    return base::Fail(base::ErrorKind::kNotFound, "exec: \"bash\": executable file not found");
  });
  base::ScopedProcessRunner use(runner);
  base::Result<void> quiet = RunCommand("docker ps", false);
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error().message(), "");  // nothing was captured
  base::Result<void> verbose = RunCommand("docker ps", true);
  ASSERT_FALSE(verbose);
  EXPECT_EQ(verbose.error().message(), "exec: \"bash\": executable file not found");

  std::vector<base::ProcessSpec> calls = runner.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"bash", "-c", "docker ps"}));
  EXPECT_EQ(calls[0].out, base::ChildOutput::kDiscard);
  EXPECT_EQ(calls[0].err, base::ChildOutput::kCapture);
  EXPECT_EQ(calls[1].out, base::ChildOutput::kConsole);
  EXPECT_EQ(calls[1].err, base::ChildOutput::kConsole);
}

}  // namespace
}  // namespace console
