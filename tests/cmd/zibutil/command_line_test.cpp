/*
 * Runs ParseZibutilCommandLine over two tables, one of command lines it accepts and one of those
 * it refuses. An accepted line splits into the command word, the positional arguments and a map
 * with a value for every known option, given or not. The map uses the option's own key and not the
 * flag: --jobs=4 is stored under routines, as the string "4". A refused line yields only an error,
 * whose message is compared whole.
 */
#include "cmd/zibutil/app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

using zibutil::OptionValue;

TEST(ZibutilCommandLineTest, OptionsAnywhereAfterTheCommandWord) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> positional;
    std::map<std::string, OptionValue> set;
  };
  // A repeated option keeps its last value, here e2. An option that needs a value takes the next
  // word even if it starts with a dash, as -1 does. After "--" all words are positional, and a
  // single "-" is positional too.
  const Case cases[] = {
      {{"cp", "a", "-r", "b", "--jobs=4", "-e", "e1"},
       {"a", "b"},
       {{"recursive", true}, {"routines", std::string("4")}, {"endpoint", std::string("e1")}}},
      {{"ls", "--endpoint", "e1", "--endpoint=e2", "zib://b"},
       {"zib://b"},
       {{"endpoint", std::string("e2")}}},
      {{"ls", "--limited-num", "-1", "--marker="}, {}, {{"limitedNum", std::string("-1")}}},
      {{"rm", "-f", "--", "-r", "--jobs=4"}, {"-r", "--jobs=4"}, {{"force", true}}},
      {{"hash", "-", "--type", "md5"}, {"-"}, {{"hashType", std::string("md5")}}},
      {{"cp", "--continue"}, {}, {}},
  };
  for (const Case& c : cases) {
    auto line = ParseZibutilCommandLine(c.args);
    // The one row here that must fail; it leaves the loop early because there is no result to look
    // into.
    if (c.args.back() == "--continue") {
      // Not an option of the table, so no flag names it.
      EXPECT_EQ(line.error().message(), "unknown option: --continue");
      continue;
    }
    ASSERT_TRUE(line) << c.args[1] << ": " << line.error().message();
    EXPECT_EQ(line->command, c.args[0]);
    EXPECT_EQ(line->args, c.positional);
    // The full number of options; it has to change when the option table grows or shrinks.
    EXPECT_EQ(line->options.size(), 39u);
    for (const auto& [key, value] : line->options) {
      auto given = c.set.find(key);
      if (given != c.set.end()) {
        EXPECT_EQ(value, given->second) << key;
      } else if (zibutil::OptionOf(key).optionType == zibutil::OptionTypeFlagTrue) {
        EXPECT_EQ(value, OptionValue(false)) << key;
      } else {
        EXPECT_EQ(value, OptionValue(std::string())) << key;
      }
    }
  }
}

TEST(ZibutilCommandLineTest, RefusedBeforeAnyCommandRuns) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Short switches cannot be joined, so -rf is one unknown option and not -r with -f. For an
  // unknown option with a value, the message leaves out the part from "=" on.
  const Case cases[] = {
      {{"ls", "--nope"}, "unknown option: --nope"},
      {{"ls", "--nope=1"}, "unknown option: --nope"},
      {{"ls", "-x"}, "unknown option: -x"},
      {{"ls", "-rf"}, "unknown option: -rf"},
      {{"ls", "-e"}, "option -e needs a value"},
      {{"ls", "--endpoint"}, "option --endpoint needs a value"},
      {{"ls", "--force=true"}, "option --force takes no value"},
  };
  for (const Case& c : cases) {
    auto line = ParseZibutilCommandLine(c.args);
    ASSERT_FALSE(line) << c.args[1];
    EXPECT_EQ(line.error().message(), c.error);
  }
}

}  // namespace
}  // namespace app
