/*
 * Checks that command-line flags drive glog's process-wide settings. Parse builds a fresh flag set
 * through AddFlags and parses into it, and the tests then read the result from the FLAGS_
 * variables, from gflags by name, or from SetVLOGLevel's return value. Because that state is
 * shared by the whole process, the fixture resets it around each of its tests; the last test
 * instead starts the executable and looks at its standard error.
 */
#include "cmd/vemocmd/app/options/logger_flags.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <glog/vlog_is_on.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/vemocmd/app/options/command_flags.h"
#include "cmd/vemocmd/run_vemocmd.h"
#include "util/viper/test_support.h"

namespace app {
namespace {

// Reads the flag through gflags by name, since no FLAGS_ variable is used for it here; Reset
// writes it by name in the same way.
std::string BacktraceAt() {
  std::string text;
  google::GetCommandLineOption("log_backtrace_at", &text);
  return text;
}

// The logger's settings are process-wide: every case starts from and returns
// to the flags' defaults.
class LoggerFlagsTest : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Clears the text of FLAGS_vmodule but makes no SetVLOGLevel call, so a test that installs
  // module levels has to put them back itself.
  static void Reset() {
    FLAGS_logtostderr = false;
    FLAGS_alsologtostderr = false;
    FLAGS_v = 0;
    FLAGS_stderrthreshold = google::GLOG_ERROR;
    FLAGS_vmodule.clear();
    FLAGS_log_dir.clear();
    google::SetCommandLineOption("log_backtrace_at", "");
  }
  // A command's flag set with the logger's flags taken in, as AddFlags leaves it.
  static base::Result<void> Parse(const std::vector<std::string>& args) {
    settings::ListConfiguration record;
    cli::FlagSet flags;
    AddFlags(flags, record);
    return flags.Parse(args);
  }
};

TEST_F(LoggerFlagsTest, ValuesReachTheLogger) {
  ASSERT_TRUE(Parse({"-v", "3", "--logtostderr", "--alsologtostderr", "--stderrthreshold",
                     "warning", "--log_dir", "/tmp/logs", "--log_backtrace_at", "file.cc:12",
                     "--vmodule", "tree=2,,flag*=4"}));
  EXPECT_EQ(FLAGS_v, 3);
  EXPECT_TRUE(FLAGS_logtostderr);
  EXPECT_TRUE(FLAGS_alsologtostderr);
  EXPECT_EQ(FLAGS_stderrthreshold, google::GLOG_WARNING);
  EXPECT_EQ(FLAGS_log_dir, "/tmp/logs");
  EXPECT_EQ(BacktraceAt(), "file.cc:12");
  // The text is kept whole, empty item included, while the items around the double comma still
  // take effect.
  EXPECT_EQ(FLAGS_vmodule, "tree=2,,flag*=4");
  // Setting a module's level again returns the level the flag gave it.
  EXPECT_EQ(google::SetVLOGLevel("tree", 0), 2);
  // SetVLOGLevel returns the previous level, or FLAGS_v for a module it has no entry for. FLAGS_v
  // is 3 here, so the answers 2 and 4 can only come from the flag. Both calls also leave the
  // levels at 0, as the later check on "tree" expects.
  EXPECT_EQ(google::SetVLOGLevel("flag*", 0), 4);

  // No reset happens in between, so this also shows that a later parse overwrites earlier values:
  // the threshold goes from a name to a number, and v goes from 3 back to 0.
  ASSERT_TRUE(Parse({"--stderrthreshold=3", "--v=0"}));
  EXPECT_EQ(FLAGS_stderrthreshold, 3);
  EXPECT_EQ(FLAGS_v, 0);
}

TEST_F(LoggerFlagsTest, DefaultsAndHelpKinds) {
  const cli::FlagSet& flags = LoggerFlags();
  std::vector<std::string> rows;
  for (const auto& flag : flags.flags()) {
    // A flag without a shorthand leaves a bare dash, and an empty default leaves a trailing space,
    // as in "vmodule - moduleSpec ".
    rows.push_back(flag->Name() + " -" + flag->shorthand() + " " + flag->ValueType() + " " +
                   flag->default_text());
  }
  EXPECT_THAT(rows, testing::ElementsAre("logtostderr - bool false", "alsologtostderr - bool false",
                                         "v -v Level 0", "stderrthreshold - severity 2",
                                         "vmodule - moduleSpec ",
                                         "log_backtrace_at - traceLocation ", "log_dir - string "));
}

TEST_F(LoggerFlagsTest, MalformedValuesAreRefusedAndChangeNothing) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-v", "x"},
       "invalid argument \"x\" for \"-v, --v\" flag: strconv.ParseInt: parsing \"x\": invalid "
       "syntax"},
      {{"--stderrthreshold", "loud"},
       "invalid argument \"loud\" for \"--stderrthreshold\" flag: strconv.ParseInt: parsing "
       "\"loud\": invalid syntax"},
      {{"--vmodule", "tree=2,flag"},
       "invalid argument \"tree=2,flag\" for \"--vmodule\" flag: syntax error: expect "
       "comma-separated list of filename=N"},
      {{"--vmodule", "=2"},
       "invalid argument \"=2\" for \"--vmodule\" flag: syntax error: expect comma-separated list "
       "of filename=N"},
      {{"--log_backtrace_at", "file.cc"},
       "invalid argument \"file.cc\" for \"--log_backtrace_at\" flag: syntax error: expect "
       "file:N"},
      {{"--log_backtrace_at", "file.cc:x"},
       "invalid argument \"file.cc:x\" for \"--log_backtrace_at\" flag: syntax error: expect "
       "file:N"},
  };
  for (const auto& [args, message] : cases) {
    auto parsed = Parse(args);
    ASSERT_FALSE(parsed) << args[0];
    EXPECT_EQ(parsed.error().message(), message);
  }
  // Checked once after all the cases, as nothing resets the settings between them. In
  // "tree=2,flag" the first item is well formed, yet neither the text nor the level of "tree" may
  // change.
  EXPECT_EQ(FLAGS_v, 0);
  EXPECT_EQ(FLAGS_stderrthreshold, google::GLOG_ERROR);
  EXPECT_EQ(FLAGS_vmodule, "");
  EXPECT_EQ(google::SetVLOGLevel("tree", 0), 0);
  EXPECT_EQ(BacktraceAt(), "");
}

// SetVLOGLevel itself logs a VLOG(1) line for a change. The cases raise verbosity or name
// vlog_is_on, and direct low severities to standard error, where that line would show up.
TEST(LoggerFlagsBinaryTest, ModuleLevelsWriteNothingOnStandardError) {
  viper::testing::TempDir home;
  const std::vector<std::vector<std::string>> cases = {
      {"env", "--vmodule", "tree=2"},
      {"env", "--logtostderr", "-v", "3", "--vmodule", "a=1,b=2"},
      {"env", "--stderrthreshold", "0", "--vmodule", "vlog_is_on=1,b=1"},
  };
  for (const auto& args : cases) {
    Process p = RunVemocmd(args, {{"HOME", home.path()}});
    EXPECT_EQ(p.status, 0) << testing::PrintToString(args);
    EXPECT_EQ(p.err, "") << testing::PrintToString(args);
  }
}

}  // namespace
}  // namespace app
