// What a run's checkpoint folder and report take back, at its end and on an
// interrupt in this process, and what the process had before and after.
#include "base/exit_cleanup.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "zibutil/lib/checkpoint_folder.h"
#include "zibutil/lib/made_folders.h"
#include "zibutil/lib/reporter.h"

namespace zibutil {
namespace {

namespace fs = std::filesystem;

volatile sig_atomic_t g_caught = 0;
std::atomic<int> g_catches{0};
void Catch(int signal) {
  g_caught = signal;
  g_catches.fetch_add(1);
}

// The handler of signal now.
void (*HandlerOf(int signal))(int) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  return action.sa_handler;
}

// The actions of the interrupt signals, set for a test and put back after it.
class InterruptActions : public testing::Test {
 protected:
  void SetUp() override {
    struct sigaction catching {};
    catching.sa_handler = Catch;
    sigemptyset(&catching.sa_mask);
    sigaction(SIGINT, &catching, &saved_[0]);
    sigaction(SIGTERM, &catching, &saved_[1]);
    sigaction(SIGPIPE, &catching, &saved_[2]);
    signal(SIGHUP, SIG_IGN);
    g_caught = 0;
    g_catches = 0;
  }
  void TearDown() override {
    sigaction(SIGINT, &saved_[0], nullptr);
    sigaction(SIGTERM, &saved_[1], nullptr);
    sigaction(SIGPIPE, &saved_[2], nullptr);
    signal(SIGHUP, SIG_DFL);
  }

 private:
  struct sigaction saved_[3]{};
};

TEST_F(InterruptActions, AnInterruptTakesBackTheEmptyFoldersAndGoesOnToTheActionFound) {
  ScratchHome home;
  const std::string cpDir = home.path() + "/cp/deeper";
  {
    CheckpointFolder folder(cpDir, *makeDirectories(cpDir));
    EXPECT_NE(HandlerOf(SIGINT), Catch);
    EXPECT_NE(HandlerOf(SIGTERM), Catch);
    // The process ignored it: an interrupt of this kind ends nothing.
    EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
    // A second run meanwhile leaves them in place when it ends.
    const std::string other = home.path() + "/other";
    { CheckpointFolder second(other, *makeDirectories(other)); }
    EXPECT_NE(HandlerOf(SIGINT), Catch);
    EXPECT_FALSE(fs::exists(other));

    raise(SIGINT);
    EXPECT_EQ(g_caught, SIGINT);
    EXPECT_FALSE(fs::exists(home.path() + "/cp"));
    EXPECT_EQ(HandlerOf(SIGINT), Catch);
  }
  EXPECT_EQ(HandlerOf(SIGTERM), Catch);
  EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
}

TEST_F(InterruptActions, AFolderWithACheckpointToResumeStays) {
  ScratchHome home;
  const std::string cpDir = home.path() + "/cp";
  CheckpointFolder folder(cpDir, *makeDirectories(cpDir));
  std::ofstream(cpDir + "/resume.cp") << "{}";
  raise(SIGTERM);
  EXPECT_EQ(g_caught, SIGTERM);
  EXPECT_TRUE(fs::exists(cpDir + "/resume.cp"));
}

// A report with an error line is the user's, and so is one that holds more
// than the reporter wrote, or is another file now: the end of the run and an
// interrupt leave it and its folder. One without takes its folder with it,
// when the reporter made it.
TEST_F(InterruptActions, AReportStaysOnlyWithAnErrorLine) {
  ScratchHome home;
  const std::string out = home.path() + "/out";
  struct Case {
    const char* name;
    std::function<void(Reporter&)> meanwhile;
    bool stays;
  } cases[] = {
      {"nothing but the comment", [](Reporter&) {}, false},
      {"an error line", [](Reporter& r) { r.ReportError("upload a.txt to zib://bkt/a.txt error"); },
       true},
      {"another's line appended",
       [](Reporter& r) { std::ofstream(r.path(), std::ios::app) << "[Error] another run\n"; },
       true},
      {"another file in its place",
       [&](Reporter& r) {
         std::ofstream(out + "/other") << "# \n";
         fs::rename(out + "/other", r.path());
       },
       true},
  };
  for (const Case& c : cases) {
    for (const bool interrupted : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (interrupted ? ", interrupted" : ", cleared"));
      auto reporter = GetReporter(true, out, "");
      ASSERT_TRUE(reporter) << reporter.error().message();
      c.meanwhile(**reporter);
      if (interrupted) {
        raise(SIGINT);
        EXPECT_EQ(g_caught, SIGINT);
      } else {
        (*reporter)->Clear();
      }
      EXPECT_EQ(fs::exists((*reporter)->path()), c.stays);
      EXPECT_EQ(fs::exists(out), c.stays);
      fs::remove_all(out);
    }
  }
}

// Every signal that ends a run takes back what all the values of the process
// hold, however many: the files, then the folders innermost first across
// values, so that the report's folder goes after the checkpoint folder made
// inside it. A file that is another now stays, and what a value kept.
TEST_F(InterruptActions, EverySignalThatEndsARunTakesBackWhatEachValueHolds) {
  ScratchHome home;
  const std::string out = home.path() + "/out";
  const std::string kept = home.path() + "/kept/a";
  for (const int signal : {SIGINT, SIGTERM, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signal));
    g_caught = 0;
    auto reporter = GetReporter(true, out, "");
    ASSERT_TRUE(reporter) << reporter.error().message();
    const CheckpointFolder cpFolder(out + "/cp", *makeDirectories(out + "/cp"));
    const std::string downloads = home.path() + "/dl/a/b";
    const base::ExitCleanup downloadFolders(*makeDirectories(downloads));
    base::ExitCleanup keptFolders(*makeDirectories(kept));
    keptFolders.Keep();
    std::vector<std::unique_ptr<base::ExitCleanup>> temporaries;
    for (int i = 0; i < 20; ++i) {
      temporaries.push_back(std::make_unique<base::ExitCleanup>(
          home.Write("temp" + std::to_string(i) + ".temp", "part")));
    }
    const std::string other = home.Write("other", "another run's");
    fs::rename(other, home.path() + "/temp7.temp");

    raise(signal);
    EXPECT_EQ(g_caught, signal);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(home.path() + "/dl"));
    EXPECT_TRUE(fs::is_directory(kept));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(home.path())) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_THAT(left, testing::UnorderedElementsAre("kept", "temp7.temp"));
    fs::remove(home.path() + "/temp7.temp");
  }
}

// The handler never reads what a value frees (ASan's check): one thread makes
// and ends values while another takes the interrupts it raises, and every
// interrupt still reaches the action found.
TEST_F(InterruptActions, AHandlerOnAnotherThreadReadsNothingAValueFrees) {
  ScratchHome home;
  std::atomic<bool> done{false};
  int raised = 0;
  std::thread interrupter([&] {
    while (!done.load()) raise(++raised % 2 == 0 ? SIGINT : SIGTERM);
  });
  int failures = 0;
  for (int round = 0; round < 2000; ++round) {
    // Long names, in memory of their own that the end of each value frees.
    const std::string name = std::string(200, 'f') + std::to_string(round);
    auto made = makeDirectories(home.path() + "/run/" + name);
    const std::string file = home.path() + "/" + name;
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    failures += !made || fd < 0;
    const base::ExitCleanup folders(made.value_or(base::MadeFolders{}));
    const base::ExitCleanup report(base::MadeFolders{}, file, fd);
    close(fd);
  }
  done = true;
  interrupter.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(g_catches.load(), raised);
  EXPECT_TRUE(fs::is_empty(home.path()));
  EXPECT_EQ(HandlerOf(SIGINT), Catch);
  EXPECT_EQ(HandlerOf(SIGTERM), Catch);
}

}  // namespace
}  // namespace zibutil
