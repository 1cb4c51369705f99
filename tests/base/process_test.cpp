/*
 * Runs real child processes, mostly small bash scripts, and checks what comes back: captured or
 * streamed output, exit status, signal, or an error when the program cannot be found. A
 * ProcessSpec carries the arguments and says where each output stream goes, and a runner turns it
 * into a Result. The quoting tests come first, and one of them sends its quoted text through bash
 * to prove it. The last test swaps in a fake runner for a scope and checks that the system one
 * returns.
 */
#include "base/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "base/console.h"
#include "base/shell_quote.h"

namespace base {
namespace {

// A value made only of harmless characters stays bare; others are wrapped in single quotes. A
// quote inside closes the wrapping, adds an escaped quote and opens it again, so it's becomes
// 'it'\''s'. An empty value needs '' or the argument would vanish. KEY=value is quoted because
// bash could read it as an assignment, and ~ because it would expand to the home directory.
TEST(ShellQuoteTest, Forms) {
  struct Case {
    const char* value;
    const char* quoted;
  };
  for (const Case& c : std::vector<Case>{{"", "''"},
                                         {"plain-1.0_x/y:z,@%+", "plain-1.0_x/y:z,@%+"},
                                         {"a b", "'a b'"},
                                         {"it's", "'it'\\''s'"},
                                         {"$(rm -rf x)", "'$(rm -rf x)'"},
                                         {"KEY=value", "'KEY=value'"},
                                         {"~", "'~'"}}) {
    EXPECT_EQ(ShellQuote(c.value), c.quoted) << c.value;
  }
  EXPECT_EQ(ShellJoin({"docker", "run", "-e", "A=b c", ""}), "docker run -e 'A=b c' ''");
}

TEST(ShellQuoteTest, EveryValueReachesTheProgramUnchanged) {
  for (const std::string& value :
       {std::string(""), std::string("a b"), std::string("it's \"quoted\""),
        std::string("; echo injected"), std::string("$(id) `id` ${HOME} $HOME"),
        std::string("*?[a]"), std::string("tab\tnew\nline"), std::string("back\\slash"),
        std::string("'''"), std::string("-n")}) {
    // The value is an argument to printf, not its format, so percent signs, backslashes or a
    // leading dash in it are plain data. The x and the bar before it make an empty value visible
    // in the output.
    ProcessSpec spec{{"bash", "-c", ShellJoin({"printf", "%s|%s", "x", value})}};
    spec.out = ChildOutput::kCapture;
    Result<ProcessResult> run = SystemProcessRunner().Run(spec);
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_TRUE(run->ok());
    EXPECT_EQ(run->out, "x|" + value) << value;
  }
}

TEST(ProcessTest, CapturesEachStreamAndTheExitStatus) {
  ProcessSpec spec{{"bash", "-c", "echo out; echo err >&2; exit 7"}};
  spec.out = ChildOutput::kCapture;
  spec.err = ChildOutput::kCapture;
  Result<ProcessResult> run = SystemProcessRunner().Run(spec);
  // A nonzero exit is still a successful run: the Result holds a value, and only ok() and
  // exit_code tell of the failure.
  ASSERT_TRUE(run);
  EXPECT_EQ(run->out, "out\n");
  EXPECT_EQ(run->err, "err\n");
  EXPECT_EQ(run->exit_code, 7);
  EXPECT_FALSE(run->ok());
  EXPECT_EQ(run->StatusText(), "exit status 7");
}

TEST(ProcessTest, LargeOutputOnBothStreamsDoesNotBlock) {
  // The child writes all of stderr before any stdout, and 300000 bytes are more than a pipe holds
  // by default on Linux. A runner that read stdout to its end first would wait forever, with the
  // child stuck writing stderr.
  ProcessSpec spec{{"bash", "-c", "head -c 300000 /dev/zero >&2; head -c 200000 /dev/zero"}};
  spec.out = ChildOutput::kCapture;
  spec.err = ChildOutput::kCapture;
  Result<ProcessResult> run = SystemProcessRunner().Run(spec);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->err.size(), 300000u);
  EXPECT_EQ(run->out.size(), 200000u);
}

TEST(ProcessTest, AStreamedOutputArrivesWhileTheChildRuns) {
  // The child waits for the file the callback makes, within a bound of
  // minutes, and says second only once it is there: the first piece came
  // before the child's end.
  std::string marker = ::testing::TempDir() + "vemo_stream_" + std::to_string(getpid());
  // Used twice in the script: to leave the waiting loop, and to print second only if the file
  // really came.
  const std::string exists = "[ -e " + ShellQuote(marker) + " ]";
  // 12000 rounds of 0.01 seconds bound the wait to about two minutes, so a runner that held output
  // back until the end would fail the test, not hang it.
  ProcessSpec spec{{"bash", "-c",
                    "echo first; for i in $(seq 12000); do " + exists +
                        " && break; sleep 0.01; done; " + exists +
                        " && echo second; echo lost >&2"}};
  spec.out = ChildOutput::kStream;
  std::string seen;
  spec.on_output = [&](std::string_view piece) {
    // The file is made on the first piece only, while nothing has been collected yet.
    if (seen.empty()) std::fclose(std::fopen(marker.c_str(), "w"));
    seen += piece;
  };
  Result<ProcessResult> run = SystemProcessRunner().Run(spec);
  // Removed before the assertions, since a failed ASSERT leaves the test at once.
  std::remove(marker.c_str());
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->ok());
  EXPECT_EQ(seen, "first\nsecond\n");
  // Streamed output goes to the callback alone and is not kept in the result.
  EXPECT_EQ(run->out, "");
}

TEST(ProcessTest, ConsoleDiscardAndNullInput) {
  MemoryConsole console("typed answer\n");
  ScopedConsole use(console);
  // The child's input is the null device, so it never takes the tool's own.
  ProcessSpec spec{{"bash", "-c", "cat; echo to-out; echo dropped >&2"}};
  spec.out = ChildOutput::kConsole;
  Result<ProcessResult> run = SystemProcessRunner().Run(spec);
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->ok());
  EXPECT_EQ(console.out_text(), "to-out\n");
  EXPECT_EQ(console.err_text(), "");
}

TEST(ProcessTest, SignalAndMissingProgram) {
  // In bash $$ is the shell's own process id, so the child kills itself. Death by a signal is a
  // result, as a nonzero exit is, whereas a program that cannot be found gives an error.
  ProcessSpec killed{{"bash", "-c", "kill -KILL $$"}};
  Result<ProcessResult> run = SystemProcessRunner().Run(killed);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->signal, SIGKILL);
  EXPECT_EQ(run->StatusText(), "signal: killed");

  Result<ProcessResult> missing = SystemProcessRunner().Run(ProcessSpec{{"no-such-program-vemo"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::kNotFound);
  EXPECT_EQ(missing.error().message(),
            "exec: \"no-such-program-vemo\": executable file not found in $PATH");
}

TEST(ProcessTest, ScopedRunnerReplacesTheSystemOne) {
  // Declared outside the inner block, so it outlives the scope that installs it and its recorded
  // calls can be read afterwards.
  FakeProcessRunner fake([](const ProcessSpec&) -> Result<ProcessResult> {
    ProcessResult r;
    r.exit_code = 1;
    r.err = "scripted";
    return r;
  });
  {
    ScopedProcessRunner use(fake);
    Result<ProcessResult> run = CurrentProcessRunner().Run(ProcessSpec{{"docker", "ps"}});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->err, "scripted");
  }
  // Addresses are compared: the very same system runner must be current again once the scope has
  // ended.
  EXPECT_EQ(&CurrentProcessRunner(), &SystemProcessRunner());
  ASSERT_EQ(fake.calls().size(), 1u);
  EXPECT_EQ(fake.calls()[0].argv, (std::vector<std::string>{"docker", "ps"}));
}

}  // namespace
}  // namespace base
