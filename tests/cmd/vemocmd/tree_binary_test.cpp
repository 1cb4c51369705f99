// The command tree as the program shows it, with HOME pointing at an empty
// directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cmd/vemocmd/run_vemocmd.h"
#include "util/viper/test_support.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;

// The command words of the "Available Commands:" section.
std::vector<std::string> AvailableCommands(const std::string& help) {
  std::vector<std::string> words;
  // The heading and its newline are 20 characters, so reading starts at the first command row and
  // ends at the blank line that closes the section. The help text must contain the heading.
  std::istringstream lines(help.substr(help.find("Available Commands:\n") + 20));
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    // A row is indented by two spaces and its word ends at the next space: for "  create  ..."
    // that space is at 8, so 8 - 2 = 6 characters are taken.
    words.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return words;
}

// The commands shown without DEBUG, in the alphabetical order of the help. The tests compare the
// whole list, so a new top-level command needs its entry at its sorted place.
const std::vector<std::string> kTopLevel = {
    "autoscale", "config",   "create",      "delete",    "deleteworkers", "describe",
    "env",       "help",     "list",        "makeimage", "mirror",        "pysdk",
    "release",   "resource", "showworkers", "start",     "stop",          "task",
    "test",      "update",   "upload",      "version",   "vindex"};

class TreeBinaryTest : public testing::Test {
 protected:
  // DEBUG is passed even when it is off, as an empty value, which has to count as not set.
  Process Run(std::vector<std::string> args, std::string debug = "") {
    return RunVemocmd(std::move(args), {{"HOME", home_.path()}, {"DEBUG", debug}});
  }
  viper::testing::TempDir home_;
};

TEST_F(TreeBinaryTest, RootHelpWithAndWithoutDebug) {
  Process plain = Run({"--help"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
  EXPECT_THAT(plain.out,
              StartsWith("vemocmd is a command line tool controlling the vemo "
                         "services\n\nUsage:\n  vemocmd [flags]\n  vemocmd [command]\n"));
  EXPECT_EQ(AvailableCommands(plain.out), kTopLevel);

  Process debug = Run({"--help"}, "1");
  EXPECT_EQ(debug.status, 0);
  std::vector<std::string> with_debug = kTopLevel;
  // The help stays sorted with DEBUG on: logs lands between list and makeimage, sync between stop
  // and task.
  with_debug.push_back("logs");
  with_debug.push_back("sync");
  std::sort(with_debug.begin(), with_debug.end());
  EXPECT_EQ(AvailableCommands(debug.out), with_debug);
}

struct BinaryCase {
  std::vector<std::string> args;
  int status;
  std::string out;  // a prefix of standard output; empty: nothing
  std::string err;  // the last line of standard error; empty: nothing
};

TEST_F(TreeBinaryTest, StatusAndStreams) {
  // The failure of pysdk init has status -1 inside the process, as tree_test.cpp sees it; a parent
  // process gets just the low eight bits, 255.
  const std::vector<BinaryCase> cases = {
      {{"version", "svc"}, 1, "", "requires at least 2 arg(s), only received 1\n"},
      {{"list", "-v"}, 1, "", "flag needs an argument: 'v' in -v\n"},
      {{"create", "-e", "x"}, 1, "", "unknown shorthand flag: 'e' in -e\n"},
      {{"resource", "list", "-x"}, 1, "", "unknown shorthand flag: 'x' in -x\n"},
      {{"task", "nosuch"}, 0, "Task related commands\n\nUsage:\n  vemocmd task [command]\n", ""},
      {{"env"}, 0, "Get VEMO environment info\n\nUsage:\n  vemocmd env [command]\n", ""},
      {{"pysdk", "init", "d"}, 255, "[FAILED] Only linux os is supported now\n", ""},
      {{"pysdk", "pack", "--v", "1", "d"}, 1, "", "unknown flag: --v\n"},
  };
  for (const BinaryCase& c : cases) {
    Process p = Run(c.args);
    const std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(p.status, c.status) << what;
    // Any string starts with an empty prefix, so an empty expectation needs the exact comparison.
    if (c.out.empty()) {
      EXPECT_EQ(p.out, "") << what;
    } else {
      EXPECT_THAT(p.out, StartsWith(c.out)) << what;
    }
    if (c.err.empty()) {
      EXPECT_EQ(p.err, "") << what;
    } else {
      // The message comes twice, first after "Error: " and again as the last line after a blank
      // line; what stands between is not compared.
      EXPECT_THAT(p.err, StartsWith("Error: " + c.err)) << what;
      EXPECT_THAT(p.err, testing::EndsWith("\n\n" + c.err)) << what;
    }
  }
}

// Here standard error is compared whole. A group word before the bad flag still leads to the root
// help, as resource -x list shows, and -i takes id as its value before --nosuch fails.
TEST_F(TreeBinaryTest, FailuresBeforeACommandWordPointToTheRootHelp) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--nosuch", "help"}, "unknown flag: --nosuch"},
      {{"-x", "list"}, "unknown shorthand flag: 'x' in -x"},
      {{"resource", "-x", "list"}, "unknown shorthand flag: 'x' in -x"},
      {{"-i", "id", "--nosuch", "create", "job.json"}, "unknown flag: --nosuch"},
  };
  for (const auto& [args, message] : cases) {
    Process p = Run(args);
    const std::string what = testing::PrintToString(args);
    EXPECT_EQ(p.status, 1) << what;
    EXPECT_EQ(p.out, "") << what;
    EXPECT_EQ(p.err, "Error: " + message + "\nRun 'vemocmd --help' for usage.\n" + message + "\n")
        << what;
  }
}

}  // namespace
