// The pieces of cp that need no server: part sizing, filters, the monitor's
// texts, the report file and the progress listener;
// and the engines' settings, against the fake storage.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "base/clock.h"
#include "base/console.h"
#include "fakes/zib/server.h"
#include "shown_text.h"
#include "test_support.h"
#include "zibutil/lib/commands.h"
#include "zibutil/lib/console_line.h"
#include "zibutil/lib/copy_run.h"
#include "zibutil/lib/cp_monitor.h"
#include "zibutil/lib/filters.h"
#include "zibutil/lib/object_engine.h"
#include "zibutil/lib/reporter.h"
#include "zibutil/lib/transfer_engine.h"
#include "zibutil/lib/upload_engine.h"
#include "zibutil/lib/zib_progress_listener.h"

namespace zibutil {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;

TEST(PreparePartOptionTest, PartSizeCountAndWorkersBySize) {
  struct Case {
    std::int64_t size;
    std::int64_t partSize;
    std::int64_t parts;
    int workers;
  };
  const Case cases[] = {
      {0, 102400, 1, 1},
      {1, 102400, 1, 1},
      {102401, 102400, 2, 2},
      {1048576, 102400, 11, 4},
      {10485760, 2560000, 5, 4},
      {104857600, 2570040, 41, 8},
      {1073741824, 2684355, 400, 10},
      {1099511627776, 549755814, 2000, 12},
  };
  for (const Case& c : cases) {
    PartOption option = preparePartOption(c.size, -1, 0);
    EXPECT_EQ(option.partSize, c.partSize) << c.size;
    EXPECT_EQ((c.size - 1) / option.partSize + 1, c.parts) << c.size;
    EXPECT_EQ(option.routines, c.workers) << c.size;
  }
  // Given options win: 3 parts of 400 bytes, 7 workers.
  PartOption given = preparePartOption(1000, 400, 7);
  EXPECT_EQ(given.partSize, 400);
  EXPECT_EQ(given.routines, 7);
  EXPECT_EQ(preparePartOption(1000, 400, 0).routines, 2);
}

// Paths already clean skip the general normalisation; both give one form.
TEST(CleanPathTest, OneFormWithoutDotStepsDoubledOrTrailingSeparators) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},
      {"/", "/"},
      {"//", "/"},
      {"///a", "/a"},
      {"a", "a"},
      {"a/b/", "a/b"},
      {"/a//", "/a"},
      {"a//b", "a/b"},
      {"./a", "a"},
      {"a/./b", "a/b"},
      {"a/../b", "b"},
      {"a/..", "."},
      {"../a", "../a"},
      {"/..", "/"},
      {"a/...", "a/..."},
      {".", "."},
      {"..", ".."},
      {"a/.", "a"},
      {".hidden/x", ".hidden/x"},
  };
  for (const auto& [path, clean] : cases) EXPECT_EQ(cleanPath(path), clean) << path;
}

TEST(FiltersTest, GatheringAndMatching) {
  FilterList dir = getFilter({"zibutil", "--include", "docs/*.txt"});
  EXPECT_FALSE(dir.ok);
  EXPECT_FALSE(getFilter({"--exclude", "c:x"}).ok);
  // A flag word as the pattern of another is examined again; a last flag has none.
  FilterList chained = getFilter({"--include", "--exclude", "a*", "--include"});
  ASSERT_TRUE(chained.ok);
  ASSERT_EQ(chained.filters.size(), 2u);
  EXPECT_EQ(chained.filters[0].pattern, "--exclude");
  EXPECT_EQ(chained.filters[1].name, "--exclude");

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> kept;
  };
  const std::vector<std::string> names = {"a.txt", "b.txt", "c.jpg", "x.jpg", "y.jpg", "d/y.txt"};
  const Case cases[] = {
      {{"--include", "[!a]*"}, {"b.txt", "c.jpg", "x.jpg", "y.jpg", "d/y.txt"}},
      {{"--exclude", "*.txt", "--include", "a.txt"}, {"a.txt", "c.jpg", "x.jpg", "y.jpg"}},
      {{"--include", "*.jpg", "--exclude", "x*"}, {"c.jpg", "y.jpg"}},
      {{"--include", "?.tx[t]"}, {"a.txt", "b.txt", "d/y.txt"}},
      {{"--include", "[a-b]*"}, {"a.txt", "b.txt"}},
      {{"--include", "[a"}, {}},
      {{}, names},
  };
  for (const Case& c : cases) {
    FilterList list = getFilter(c.args);
    EXPECT_EQ(matchFiltersForStrs(names, list.filters), c.kept) << testing::PrintToString(c.args);
  }
  EXPECT_TRUE(filterSingleStr("p/a.txt", "*.txt", true));
  EXPECT_FALSE(filterSingleStr("p/a.txt", "*.txt", false));
  EXPECT_TRUE(doesSingleFileMatchPatterns("any", {}));
}

TEST(FiltersTest, FromTheOptionsMap) {
  OptionMapType words{
      {"include", std::vector<std::string>{"--exclude", "*.txt", "--include", "a*"}},
      {"exclude", std::vector<std::string>{"--exclude", "*.txt", "--include", "a*"}}};
  FilterList ordered = getFilterFromOptions(words);
  ASSERT_EQ(ordered.filters.size(), 2u);
  EXPECT_EQ(ordered.filters[0].name, "--exclude");
  OptionMapType texts{{"include", std::string("*.jpg")}, {"exclude", std::string("x*")}};
  FilterList plain = getFilterFromOptions(texts);
  ASSERT_EQ(plain.filters.size(), 2u);
  EXPECT_EQ(plain.filters[0].name, "--include");
  EXPECT_EQ(plain.filters[1].pattern, "x*");
  EXPECT_TRUE(getFilterFromOptions({}).filters.empty());
}

class MonitorTest : public testing::Test {
 protected:
  base::FakeClock clock_;
  base::ScopedClock scopedClock_{clock_};
  base::MemoryConsole console_{"", true};
  base::ScopedConsole scopedConsole_{console_};
  CPMonitor monitor_;
};

TEST_F(MonitorTest, LastLines) {
  monitor_.init(operationTypePut);
  monitor_.updateScanSizeNum(1234567, 11);
  monitor_.setScanEnd();
  for (int i = 0; i < 10; ++i) monitor_.updateFile(0, 1);
  monitor_.updateTransferSize(1234567);
  monitor_.updateDir(0, 1);
  EXPECT_EQ(Shown(monitor_.progressBar(true, 0)),
            "Succeed: Total num: 11, size: 1,234,567. OK num: 11(upload 10 files, 1 "
            "directories).\n");
  EXPECT_EQ(monitor_.progressBar(true, 0), "");

  monitor_.init(operationTypePut);
  monitor_.updateScanSizeNum(30, 3);
  monitor_.setScanEnd();
  for (int i = 0; i < 3; ++i) monitor_.updateSkip(10, 1);
  EXPECT_EQ(Shown(monitor_.getWholeFinishBar()),
            "Succeed: Total num: 3, size: 30. OK num: 3(skip 3 files), Skip size: 30.\n");

  monitor_.init(operationTypePut);
  monitor_.updateScanSizeNum(5, 5);
  monitor_.setScanEnd();
  for (int i = 0; i < 3; ++i) monitor_.updateFile(1, 1);
  monitor_.updateErr(0, 1);
  monitor_.updateErr(0, 1);
  EXPECT_EQ(monitor_.getDealNumDetail(monitor_.getSnapshot()), "(Error 2 files, upload 3 files)");
  EXPECT_EQ(Shown(monitor_.getWholeFinishBar()),
            "FinishWithError: Total num: 5, size: 5. Error num: 2. OK num: 3(upload 3 files), "
            "Transfer size: 3.\n");
  EXPECT_EQ(Shown(monitor_.getDefeatBar()),
            "Total num: 5, size: 5. Dealed num: 3(upload 3 files), Transfer size: 3. When error "
            "happens.\n");

  monitor_.init(operationTypeGet);
  monitor_.updateDir(0, 2);
  EXPECT_EQ(monitor_.getDealNumDetail(monitor_.getSnapshot()), "(download 2 directories)");
  for (int i = 0; i < 5; ++i) monitor_.updateFile(0, 1);
  EXPECT_EQ(monitor_.getDealNumDetail(monitor_.getSnapshot()),
            "(download 5 objects, 2 directories)");
  EXPECT_EQ(Shown(monitor_.getDefeatBar()),
            "Scanned 7 objects. Dealed num: 7(download 5 objects, 2 directories), Transfer size: "
            "0. When error happens.\n");
}

TEST_F(MonitorTest, ProgressLineAtMostOncePerTick) {
  monitor_.init(operationTypePut);
  monitor_.updateScanSizeNum(2048, 2);
  EXPECT_EQ(monitor_.progressBar(false, 0), "");
  clock_.Advance(std::chrono::seconds(5));
  EXPECT_EQ(Shown(monitor_.progressBar(false, 0)),
            "Scanned num: 2, size: 2,048. Dealed num: 0, OK size: 0.");
  monitor_.setScanEnd();
  monitor_.updateFile(0, 1);
  monitor_.updateTransferSize(10240);
  clock_.Advance(std::chrono::seconds(10));
  EXPECT_EQ(Shown(monitor_.progressBar(false, 0)),
            "Total num: 2, size: 2,048. Dealed num: 1(upload 1 files), OK size: 10,240, Progress: "
            "500.000%, Speed: 1.00KB/s");
  clock_.Advance(std::chrono::seconds(1));
  EXPECT_EQ(monitor_.progressBar(false, 0), "");

  monitor_.init(operationTypePut);
  monitor_.setScanEnd();
  EXPECT_EQ(monitor_.getPrecent(monitor_.getSnapshot()), 100);
}

class ReporterTest : public testing::Test {
 protected:
  ReporterTest() {
    std::string pattern = (fs::temp_directory_path() / "zibutil-report-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~ReporterTest() override { fs::remove_all(dir_); }

  base::FakeClock clock_;
  base::ScopedClock scopedClock_{clock_};
  base::MemoryConsole console_;
  base::ScopedConsole scopedConsole_{console_};
  fs::path dir_;
};

TEST_F(ReporterTest, LinesAnnouncementAndRemoval) {
  auto reporter = GetReporter(true, (dir_ / "out").string(), "cp a b");
  ASSERT_TRUE(reporter) << reporter.error().message();
  // 1700000000 is 2023-11-14 22:13:20 UTC.
  EXPECT_EQ((*reporter)->path(), (dir_ / "out/zibutil_report_20231114_221320.report").string());
  const base::Error err(base::ErrorKind::kIo, "boom");
  for (int i = 0; i < 3; ++i) {
    (*reporter)->ReportError("upload a to zib://b/a error, info: boom");
    (*reporter)->Prompt(err);
  }
  (*reporter)->Clear();
  std::ifstream in((*reporter)->path());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string entry = "[Error] 2023/11/14 22:13:20 upload a to zib://b/a error, info: boom";
  EXPECT_THAT(lines, ElementsAre("# cp a b", entry, entry, entry));
  EXPECT_EQ(
      Shown(console_.out_text()),
      "Error occurs, message: boom. See more information in file: " + (*reporter)->path() + "\n");

  auto quiet = GetReporter(true, (dir_ / "made").string(), "");
  ASSERT_TRUE(quiet);
  (*quiet)->Clear();
  EXPECT_FALSE(fs::exists(dir_ / "made"));
  fs::create_directories(dir_ / "mine");
  auto kept = GetReporter(true, (dir_ / "mine").string(), "");
  ASSERT_TRUE(kept);
  (*kept)->Clear();
  EXPECT_TRUE(fs::is_empty(dir_ / "mine"));

  auto none = GetReporter(false, "", "");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);
  ReportError(none->get(), "x");
  Prompt(none->get(), err);
  Clear(none->get());
}

// Runs started in one second write files of their own: a name that is taken,
// by another run's report or by a link planted there, is never opened, and a
// run that ends without errors takes away its own file alone, and the folder
// it made only while it is empty.
TEST_F(ReporterTest, RunsInOneSecondKeepFilesOfTheirOwn) {
  const fs::path out = dir_ / "zibutil_output";
  const std::string stem = (out / "zibutil_report_20231114_221320").string();
  auto maker = GetReporter(true, out.string(), "maker");
  ASSERT_TRUE(maker) << maker.error().message();
  EXPECT_EQ((*maker)->path(), stem + ".report");
  std::ofstream(dir_ / "target") << "mine";
  fs::create_symlink(dir_ / "target", stem + "-2.report");
  auto failing = GetReporter(true, out.string(), "failing");
  ASSERT_TRUE(failing) << failing.error().message();
  EXPECT_EQ((*failing)->path(), stem + "-3.report");
  (*failing)->ReportError("upload a to zib://b/a error, info: boom");
  (*failing)->Clear();
  (*maker)->Clear();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  EXPECT_THAT(names, ElementsAre("zibutil_report_20231114_221320-2.report",
                                 "zibutil_report_20231114_221320-3.report"));
  std::stringstream report;
  report << std::ifstream(stem + "-3.report").rdbuf();
  EXPECT_EQ(report.str(),
            "# failing\n[Error] 2023/11/14 22:13:20 upload a to zib://b/a error, info: boom\n");
  std::stringstream target;
  target << std::ifstream(dir_ / "target").rdbuf();
  EXPECT_EQ(target.str(), "mine");
}

// Another run's success takes the output folder away between its making and
// the report's opening (here when the report's time is read): the folder is
// made again, and it goes with the report as a folder this run made.
TEST_F(ReporterTest, AFolderTakenAwayBeforeTheReportIsInItIsMadeAgain) {
  class TakingAway : public base::FakeClock {
   public:
    explicit TakingAway(fs::path folder) : folder_(std::move(folder)) {}
    base::SystemTime Now() override {
      fs::remove(folder_);
      return FakeClock::Now();
    }

   private:
    fs::path folder_;
  };
  const fs::path out = dir_ / "mine";
  fs::create_directories(out);
  TakingAway clock(out);
  base::ScopedClock scoped(clock);
  auto reporter = GetReporter(true, out.string(), "");
  ASSERT_TRUE(reporter) << reporter.error().message();
  EXPECT_TRUE(fs::exists((*reporter)->path()));
  (*reporter)->Clear();
  EXPECT_FALSE(fs::exists(out));
}

// On a terminal the notice takes back both rows of the progress line it
// replaces at 80 columns, and the next line has nothing to take back.
TEST_F(ReporterTest, OnATerminalTheNoticeTakesBackTheProgressLine) {
  base::MemoryConsole terminal("", true);
  base::ScopedConsole scoped(terminal);
  auto reporter = GetReporter(true, (dir_ / "out").string(), "cp a b");
  ASSERT_TRUE(reporter);
  consoleLine(std::string(100, 'p'));
  (*reporter)->ReportError("upload a error, info: boom");
  (*reporter)->Prompt(base::Error(base::ErrorKind::kIo, "boom"));
  const std::string last = consoleLine("Succeed.\n");
  EXPECT_EQ(terminal.out_text(), TakeBack(1) +
                                     "Error occurs, message: boom. See more information in file: " +
                                     (*reporter)->path() + "\n");
  EXPECT_EQ(last, TakeBack(0) + "Succeed.\n");
  (*reporter)->Clear();
}

TEST(ZibProgressListenerTest, SumsToTheFileSize) {
  CopyRun run(Commands().copyCommand.command);
  run.closeProgress();
  run.monitor.init(operationTypePut);
  auto data = [](std::int64_t consumed, std::int64_t rw) {
    return zib::ProgressEvent{.ConsumedBytes = consumed,
                              .TotalBytes = 0,
                              .RwBytes = rw,
                              .EventType = zib::TransferDataEvent};
  };
  ZibProgressListener single(run, 100, false);
  single.ProgressChanged(data(60, 60));
  single.ProgressChanged(data(100, 40));
  // An attempt again counts from 0.
  single.ProgressChanged(data(30, 30));
  EXPECT_EQ(run.monitor.getSnapshot().transferSize, 30);
  single.ProgressChanged(data(100, 70));
  EXPECT_EQ(run.monitor.getSnapshot().transferSize, 100);

  run.monitor.init(operationTypePut);
  ZibProgressListener parts(run, 250, true);
  parts.ProgressChanged(data(50, 50));   // part 1, half
  parts.ProgressChanged(data(40, 40));   // part 2, in part
  parts.ProgressChanged(data(100, 50));  // part 1 sent
  parts.ProgressChanged(data(100, 0));   // part 1 done
  EXPECT_EQ(run.monitor.getSnapshot().transferSize, 140);
  parts.ProgressChanged(data(100, 60));   // part 2 sent
  parts.ProgressChanged(data(200, 0));    // part 2 done
  parts.ProgressChanged(data(50, 50));    // part 3 sent
  parts.ProgressChanged(data(250, 0));    // part 3 done
  parts.ProgressChanged(data(120, 120));  // the completion document
  EXPECT_EQ(run.monitor.getSnapshot().transferSize, 250);
}

// A resumed transfer reads back the parts it keeps before it sends a byte:
// the run's first progress line is due then, ahead of its tick, and the
// bytes read back count as they are found as they were, none once a part is
// not. A line already shown is not made again early.
TEST(ZibProgressListenerTest, AReadBackBringsTheFirstProgressLineAtOnce) {
  base::FakeClock clock;
  base::ScopedClock scopedClock(clock);
  CopyRun run(Commands().copyCommand.command);
  run.closeProgress();
  run.monitor.init(operationTypePut);
  run.monitor.updateScanSizeNum(250, 1);
  run.monitor.setScanEnd();
  auto event = [](zib::ProgressEventType type, std::int64_t consumed) {
    return zib::ProgressEvent{
        .ConsumedBytes = consumed, .TotalBytes = 250, .RwBytes = 0, .EventType = type};
  };
  ZibProgressListener parts(run, 250, true);
  clock.Advance(std::chrono::seconds(1));
  EXPECT_FALSE(run.monitor.lineDue());
  parts.ProgressChanged(event(zib::TransferReadBackEvent, 0));
  EXPECT_TRUE(run.monitor.lineDue());
  EXPECT_EQ(Shown(run.monitor.progressBar(false, 0)),
            "Total num: 1, size: 250. Dealed num: 0, OK size: 0, Progress: 0.000%, Speed: "
            "0.00KB/s");
  parts.ProgressChanged(event(zib::TransferDataEvent, 100));
  EXPECT_EQ(run.monitor.getSnapshot().transferSize, 100);
  parts.ProgressChanged(event(zib::TransferDataEvent, 0));
  EXPECT_EQ(run.monitor.getSnapshot().transferSize, 0);
  parts.ProgressChanged(event(zib::TransferReadBackEvent, 0));
  EXPECT_FALSE(run.monitor.lineDue());
  EXPECT_EQ(run.monitor.progressBar(false, 0), "");
}

// cp's tasks are capped as the batch commands' are: a hundred thousand
// threads the system cannot start. The run below fails at its addresses,
// after the options were read.
TEST(CopyRunTest, TasksAreCappedAsTheBatchCommandsCapThem) {
  struct Case {
    std::optional<std::string> routines;
    std::int64_t tasks;
  } cases[] = {{std::nullopt, 3}, {"0", 3}, {"7", 7}, {"10000", 10000}, {"100000", 10000}};
  for (const Case& c : cases) {
    Command record{.name = "cp", .args = {"a", "b"}};
    if (c.routines) record.options["routines"] = *c.routines;
    CopyRun run(record);
    ASSERT_FALSE(run.Run());
    EXPECT_EQ(run.cpOption.routines, c.tasks) << c.routines.value_or("absent");
  }
}

// A multipart transfer takes its part size and its attempts from the run's
// decoded settings, whatever the options map says by then; the client takes
// the checkpoint of each transfer it finished away. The existence check of
// the destination (-u's and the overwrite question's) tries a failure again
// as often as the run says, but takes the service's 404 at once as "absent".
TEST(CopyEngineTest, TransfersFollowTheDecodedSettings) {
  ScratchHome home;
  base::MemoryConsole console;
  base::ScopedConsole scopedConsole(console);
  fakes::zib::Server server({.access_id = "id", .access_key = "secret"});
  ASSERT_TRUE(server.Start());
  std::string big(300 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 253);
  const std::string file = home.Write("big.bin", big);
  const std::string cpDir = home.path() + "/cp";
  fs::create_directory(cpDir);
  auto cloud = [](const std::string& text) {
    CloudURL url;
    EXPECT_TRUE(url.Init(text, ""));
    return url;
  };

  using Direction = std::function<base::Result<void>(CopyRunState&, const std::string& dest)>;
  struct Case {
    const char* name;
    Direction run;
    bool partsArePuts;  // else ranged reads
    bool destChecked;   // the destination is an object whose existence is asked
  } cases[] = {
      {"upload",
       [&](CopyRunState& run, const std::string& dest) {
         return uploadFiles(run, {file}, cloud("zib://bkt/" + dest));
       },
       true, true},
      {"download",
       [&](CopyRunState& run, const std::string& dest) {
         return downloadFiles(run, cloud("zib://bkt/src"), home.path() + "/" + dest);
       },
       false, false},
      {"copy",
       [&](CopyRunState& run, const std::string& dest) {
         return copyFiles(run, cloud("zib://bkt/src"), cloud("zib://bkt/" + dest));
       },
       true, true},
  };
  struct Check {
    const char* name;
    bool update;  // -u, else the overwrite question
    bool busy;    // the service fails the check, else the object is not there
  } checks[] = {
      {"-u, busy", true, true},
      {"-u, no such object", true, false},
      {"the question, busy", false, true},
      {"the question, no such object", false, false},
  };
  int round = 0;
  for (const Case& c : cases) {
    for (const Check& check : checks) {
      SCOPED_TRACE(std::string(c.name) + ", " + check.name);
      const std::string dest = "dest" + std::to_string(++round);
      server.PutObject("bkt", "src", big);
      server.ClearRequests();
      if (check.busy) {
        fakes::zib::Fault busy = fakes::zib::Fault::ErrorDocument(
            [](const fakes::zib::RecordedRequest& r) {
              return r.method == "HEAD" && r.path.starts_with("/bkt/dest");
            },
            503, "ServiceUnavailable", "busy");
        busy.times = -1;
        server.Inject(busy);
      }

      Command record{.name = "cp"};
      record.options = {{"endpoint", server.endpoint()},
                        {"accessKeyID", std::string("id")},
                        {"accessKeySecret", std::string("secret")},
                        {"partSize", std::int64_t{204800}},
                        {"parallel", std::int64_t{5}},
                        {"retryTimes", std::int64_t{1}}};
      CopyRunState run(record);
      run.closeProgress();
      run.monitor.init(operationTypePut);
      run.cpOption.cpDir = cpDir;
      run.cpOption.threshold = 1;
      run.cpOption.routines = 1;
      run.cpOption.update = check.update;
      run.cpOption.partSize = 102400;
      run.cpOption.parallel = 1;
      run.cpOption.retryLimit = 3;
      base::Result<void> done = c.run(run, dest);
      ASSERT_TRUE(done) << done.error().message();
      server.ClearFaults();

      int parts = 0;
      int heads = 0;
      for (const auto& r : server.requests()) {
        const bool part = c.partsArePuts ? r.method == "PUT" && r.Param("partNumber").has_value()
                                         : r.method == "GET" && !r.HeaderValue("Range").empty();
        parts += part ? 1 : 0;
        heads += r.method == "HEAD" && r.path.starts_with("/bkt/dest") ? 1 : 0;
      }
      EXPECT_EQ(parts, 3);
      EXPECT_EQ(heads, !c.destChecked ? 0 : check.busy ? 3 : 1);
      EXPECT_TRUE(fs::is_empty(cpDir));
      if (c.destChecked) {
        EXPECT_TRUE(server.Object("bkt", dest) == big);
      }
    }
  }
}

}  // namespace
}  // namespace zibutil
