/*
 * Checks the pieces a batch command is built from: progress lines, the yes/no question, include
 * and exclude filters, and the error report file. Most tests run a table of inputs and compare
 * whole output strings, so a change in wording, spacing or a trailing newline fails here. Tests
 * that need a console or a clock install a scoped replacement for the enclosing block, so the code
 * under test reads and writes memory instead of the real terminal. The report tests use real files
 * below a scratch home directory.
 */
#include "zibutil/lib/batch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "zibutil/lib/console_line.h"
#include "zibutil/lib/filters.h"
#include "zibutil/lib/reporter.h"
#include "zibutil/lib/rm_monitor.h"
#include "zibutil/lib/shown_text.h"
#include "zibutil/lib/test_support.h"

namespace zibutil {
namespace {

TEST(MonitorTest, LineForms) {
  struct Case {
    std::int64_t counted, done, failed;
    enum { kRunning, kEnded, kFailed } scan;
    bool final;
    std::int64_t exitStat;
    std::string line;
  };
  // Progress is handled objects, done plus failed, over the total, cut to a whole percent: (4 + 1)
  // of 10 gives 50, 2 of 3 gives 66, and an empty total gives 100 rather than a division by zero.
  // While the scan runs or after it failed, the line says "Scanned" and has no percentage. A count
  // behind the work is raised to it, so counted 2 with 5 done and 1 failed shows 6. A final line
  // without failures says "Total" even when the scan end was never reported.
  const Case cases[] = {
      {10, 4, 1, Case::kEnded, false, normalExit,
       "Total 10 objects. Setted acl on 4 objects, Error 1 objects, Progress: 50%"},
      {3, 2, 0, Case::kEnded, false, normalExit,
       "Total 3 objects. Setted acl on 2 objects, Progress: 66%"},
      {0, 0, 0, Case::kEnded, false, normalExit,
       "Total 0 objects. Setted acl on 0 objects, Progress: 100%"},
      {2, 5, 1, Case::kRunning, false, normalExit,
       "Scanned 6 objects. Setted acl on 5 objects, Error 1 objects."},
      {7, 5, 0, Case::kFailed, false, normalExit, "Scanned 7 objects. Setted acl on 5 objects."},
      {10, 9, 1, Case::kEnded, true, normalExit,
       "FinishWithError: Total 10 objects. Setted acl on 9 objects, Error 1 objects.\n"},
      {3, 3, 0, Case::kEnded, true, normalExit,
       "Succeed: Total 3 objects. Setted acl on 3 objects.\n"},
      {1, 2, 1, Case::kRunning, true, normalExit,
       "FinishWithError: Scanned 3 objects. Setted acl on 2 objects, Error 1 objects.\n"},
      {1, 2, 0, Case::kRunning, true, normalExit,
       "Succeed: Total 2 objects. Setted acl on 2 objects.\n"},
      {10, 4, 1, Case::kEnded, true, errExit,
       "Total 10 objects. Setted acl on 4 objects, when error happens.\n"},
      {1, 4, 1, Case::kFailed, true, errExit,
       "Scanned 5 objects. Setted acl on 4 objects, when error happens.\n"},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh monitor, because the final line silences the one that printed it.
    Monitor monitor;
    monitor.init("Setted acl on");
    monitor.updateScanNum(c.counted);
    monitor.updateOKNum(c.done);
    monitor.updateErrNum(c.failed);
    if (c.scan == Case::kEnded) monitor.setScanEnd();
    if (c.scan == Case::kFailed) monitor.setScanError(UsageError("listing failed"));
    EXPECT_EQ(Shown(monitor.progressBar(c.final, c.exitStat)), c.line);
    if (c.final) {
      EXPECT_EQ(monitor.progressBar(false, normalExit), "") << "nothing after the final line";
      EXPECT_EQ(monitor.progressBar(true, normalExit), "");
    }
  }
}

TEST(RMMonitorTest, LineForms) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "in a file");
    base::MemoryConsole console("", terminal);
    base::ScopedConsole scoped(console);
    RMMonitor monitor;
    monitor.init();
    // With this type both kinds count together: 3 objects plus 1 upload id make 4, of which 1
    // removed object and 1 failed upload id are handled, hence the 50% once the scan has ended.
    monitor.updateOP(allType);
    monitor.updateScanNum(3);
    monitor.updateObjectNum(1);
    monitor.updateErrUploadIdNum(1);
    // Counting still running: the upload total is raised to what was done.
    EXPECT_EQ(Shown(monitor.getProgressBar()),
              "Scanned 3 objects, 1 uploadIds. Removed 1 objects, 0 uploadIds. Error 1 uploadIds.");
    monitor.setScanEnd();
    EXPECT_EQ(Shown(monitor.getProgressBar()),
              "Total 3 objects, 1 uploadIds. Removed 1 objects, 0 uploadIds. Error 1 uploadIds. "
              "Progress: 50%");
    // A recorded failure is enough for this ending, even with normalExit, and the final line drops
    // both the error count and the percentage.
    const std::string failed =
        "Total 3 objects, 1 uploadIds. Removed 1 objects, 0 uploadIds. when error happens.\n";
    if (terminal) {
      // The last line takes back both rows of the progress line at 80
      // columns; the empty bucket part adds only its take-back, of nothing.
      EXPECT_EQ(monitor.progressBar(true, normalExit), TakeBack(1) + failed + TakeBack(0));
    } else {
      EXPECT_EQ(monitor.progressBar(true, normalExit), failed) << "a plain line, nothing after it";
    }
    EXPECT_EQ(monitor.progressBar(false, normalExit), "");

    // A second init makes the monitor usable again after its final line and clears the old counts;
    // otherwise the next call would return an empty string.
    monitor.init();
    monitor.updateOP(bucketType);
    monitor.updateRemovedBucket("bkt");
    const std::string bucketOnly = monitor.progressBar(true, normalExit);
    if (terminal) {
      // Only the end is compared, since on a terminal the empty object part still puts its own
      // take-back in front.
      EXPECT_THAT(bucketOnly, testing::EndsWith(TakeBack(0) + "Removed Bucket: bkt\n"));
      EXPECT_EQ(bucketOnly.find("objects"), std::string::npos);
    } else {
      EXPECT_EQ(bucketOnly, "Removed Bucket: bkt\n");
    }
  }
}

// The answer is compared without regard to case or surrounding blanks, and must be the whole line:
// "y y" is refused although its first word would do. End of input counts as no.
TEST(ConfirmTest, OnlyOneWordYOrYesConfirms) {
  struct Case {
    std::string input;
    bool yes;
  };
  const Case cases[] = {{"y\n", true},     {"yes\n", true}, {"YES\n", true},
                        {"  Y  \n", true}, {"ye\n", false}, {"no\n", false},
                        {"\n", false},     {"", false},     {"y y\n", false}};
  for (const Case& c : cases) {
    base::MemoryConsole console(c.input);
    base::ScopedConsole scoped(console);
    EXPECT_EQ(Confirm("Go on(y or N)? "), c.yes) << c.input;
    // An exact match also shows that the question is asked once, with no repeat after an unusable
    // answer.
    EXPECT_EQ(console.out_text(), "Go on(y or N)? ");
  }
  base::MemoryConsole console("y y\n");
  base::ScopedConsole scoped(console);
  const ScannedWord scanned = ScanWord();
  EXPECT_FALSE(scanned.ok);
  // A second word makes the scan fail, yet the first one is still handed back, so callers must
  // check ok before using word.
  EXPECT_EQ(scanned.word, "y");
}

TEST(FilterTest, GatheringAndMatching) {
  // Words that are not filter flags are skipped, and the last --include has no value after it, so
  // two filters result from three flags.
  auto [ok, filters] =
      getFilter({"zibutil", "--include", "*.txt", "--exclude", "a[!b]*", "--include"});
  EXPECT_TRUE(ok);
  ASSERT_EQ(filters.size(), 2u);
  // The shell-style negation [!b] is stored as [^b].
  EXPECT_EQ(filters[1].pattern, "a[^b]*");
  struct Case {
    std::string name;
    bool passes;
  };
  // The first filter is an include, so a name matching nothing, such as x.bin, is left out. The
  // exclude is tried on the part after the last slash or backslash: dir\ax.txt fails as ax.txt
  // does, while ab.txt passes because [^b] rejects its second letter.
  const Case cases[] = {{"dir/x.txt", true},
                        {"ac.txt", false},
                        {"ab.txt", true},
                        {"dir\\ax.txt", false},
                        {"x.bin", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(doesSingleFileMatchPatterns(c.name, filters), c.passes) << c.name;
  }
  EXPECT_TRUE(doesSingleFileMatchPatterns("anything", {}));
  EXPECT_FALSE(getFilter({"--include", "d/*.txt"}).ok);
  EXPECT_FALSE(getFilter({"--exclude", "C:x"}).ok);

  // An option's list holds the flag followed by its value, so these two strings make one filter.
  OptionMapType options = {{"include", std::vector<std::string>{"--include", "*.txt"}}};
  EXPECT_EQ(CollectFilters(options, false).error().message(),
            "--include or --exclude only work with --recursive");
  EXPECT_EQ(CollectFilters(options, true)->size(), 1u);
  options = {{"exclude", std::vector<std::string>{"--exclude", "a/b"}}};
  EXPECT_EQ(CollectFilters(options, true).error().message(),
            "--include or --exclude does not support format containing dir info");
}

TEST(ReporterTest, AnEmptyReportLeavesNothingBehind) {
  ScratchHome home;
  const std::string dir = home.path() + "/out";
  // The order matters: the first round needs the directory absent and removes it again, while the
  // second creates it beforehand and leaves it in place.
  for (bool existed : {false, true}) {
    if (existed) std::filesystem::create_directory(dir);
    auto reporter = GetReporter(true, dir, "zibutil set-acl");
    ASSERT_TRUE(reporter) << reporter.error().message();
    const std::string path = (*reporter)->path();
    EXPECT_TRUE(std::filesystem::exists(path));
    (*reporter)->Clear();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::exists(dir), existed) << "only a directory it made goes";
  }
  // Without a report wanted, the call still succeeds but holds a null reporter, so callers must
  // test the inner pointer too.
  EXPECT_FALSE(*GetReporter(false, dir, "c"));
}

TEST(ReporterTest, ErrorLinesAndOneNotice) {
  ScratchHome home;
  // This second count is 14:26:07 in UTC, which both the file name and the error lines below must
  // show.
  base::FakeClock clock(base::SystemTime(std::chrono::seconds(1709648767)));
  base::ScopedClock scopedClock(clock);
  base::MemoryConsole console;
  base::ScopedConsole scoped(console);
  auto reporter = GetReporter(true, home.path() + "/out", "the comment");
  ASSERT_TRUE(reporter);
  const std::string path = (*reporter)->path();
  EXPECT_EQ(path, home.path() + "/out/zibutil_report_20240305_142607.report");
  for (int i = 0; i < 3; ++i) {
    (*reporter)->ReportError("set acl on zib://bkt/k error, info: boom");
    (*reporter)->Prompt(UsageError("boom"));
  }
  (*reporter)->Clear();
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  // One heading plus three errors. Clear keeps the file this time because errors were written, and
  // although Prompt ran three times the console shows a single notice.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "# the comment");
  EXPECT_EQ(lines[1], "[Error] 2024/03/05 14:26:07 set acl on zib://bkt/k error, info: boom");
  // Outside a terminal without the clearing of a progress line.
  EXPECT_EQ(console.out_text(),
            "Error occurs, message: boom. See more information in file: " + path + "\n");
}

}  // namespace
}  // namespace zibutil
