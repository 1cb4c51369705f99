// What a run's checkpoint folder, report, download folders and temporary
// files take back, at their end and on a signal in this process, and what
// the process had before and after. The program's own actions are set
// before anything is made, as a program's are: the handler goes over them
// once and hands every signal on to them.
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

#include "base/made_folders.h"
#include "test_support.h"
#include "zibutil/lib/checkpoint_folder.h"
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

// The interrupts and SIGPIPE caught, SIGHUP ignored, before main.
[[maybe_unused]] const bool g_actionsSet = [] {
  struct sigaction catching {};
  catching.sa_handler = Catch;
  sigemptyset(&catching.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGPIPE}) sigaction(signal, &catching, nullptr);
  signal(SIGHUP, SIG_IGN);
  return true;
}();

// The handler of signal now.
void (*HandlerOf(int signal))(int) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  return action.sa_handler;
}

// The folders made for path.
base::MadeFolders Made(const std::string& path) {
  base::MadeFolders made;
  EXPECT_TRUE(base::MakeFolders(path, made)) << path;
  return made;
}

// A file of the run's with text in it, held from its making.
std::unique_ptr<base::ExitCleanup> HeldFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  auto held = std::make_unique<base::ExitCleanup>(path, fd);
  close(fd);
  return held;
}

// Raises signal and expects it handed on to the program's action.
void Raise(int signal) {
  g_caught = 0;
  raise(signal);
  EXPECT_EQ(g_caught, signal);
}

TEST(InterruptActions, AnInterruptTakesBackTheEmptyFoldersAndGoesOnToTheActionFound) {
  ScratchHome home;
  const std::string cpDir = home.path() + "/cp/deeper";
  {
    CheckpointFolder folder(cpDir, Made(cpDir));
    for (const int signal : {SIGINT, SIGTERM, SIGPIPE}) EXPECT_NE(HandlerOf(signal), Catch);
    // The process ignored it: an interrupt of this kind ends nothing.
    EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
    // A second run meanwhile leaves it in place when it ends.
    const std::string other = home.path() + "/other";
    { CheckpointFolder second(other, Made(other)); }
    EXPECT_FALSE(fs::exists(other));
    EXPECT_NE(HandlerOf(SIGINT), Catch);

    ASSERT_TRUE(fs::is_directory(cpDir));
    Raise(SIGINT);
    EXPECT_FALSE(fs::exists(home.path() + "/cp"));
    // In place for the next signal.
    EXPECT_NE(HandlerOf(SIGINT), Catch);
  }
  EXPECT_NE(HandlerOf(SIGTERM), Catch);
  EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
}

TEST(InterruptActions, AFolderWithACheckpointToResumeStays) {
  ScratchHome home;
  const std::string cpDir = home.path() + "/cp";
  CheckpointFolder folder(cpDir, Made(cpDir));
  std::ofstream(cpDir + "/resume.cp") << "{}";
  Raise(SIGTERM);
  EXPECT_TRUE(fs::exists(cpDir + "/resume.cp"));
}

// A report with an error line is the user's, and so is one that holds more
// than the reporter wrote, or is another file now: the end of the run and an
// interrupt leave it and its folder. One without takes its folder with it,
// when the reporter made it.
TEST(InterruptActions, AReportStaysOnlyWithAnErrorLine) {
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
      ASSERT_TRUE(fs::exists((*reporter)->path()));
      if (interrupted) {
        Raise(SIGINT);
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
// hold, however many: the files, then the folders deepest first across
// values, so that the report's folder goes after the checkpoint folder made
// inside it, and a download's folder after those added for its keys since,
// from another thread. A file that is another now stays, and what a value
// kept.
TEST(InterruptActions, EverySignalThatEndsARunTakesBackWhatEachValueHolds) {
  ScratchHome home;
  const std::string out = home.path() + "/out";
  const std::string kept = home.path() + "/kept/a";
  for (const int signal : {SIGINT, SIGTERM, SIGPIPE}) {
    SCOPED_TRACE(strsignal(signal));
    auto reporter = GetReporter(true, out, "");
    ASSERT_TRUE(reporter) << reporter.error().message();
    const CheckpointFolder cpFolder(out + "/cp", Made(out + "/cp"));
    base::ExitCleanup downloadFolders(Made(home.path() + "/dl/a"));
    std::thread([&] { downloadFolders.Add(Made(home.path() + "/dl/a/x/y")); }).join();
    downloadFolders.Add(Made(home.path() + "/dl/b"));
    base::ExitCleanup keptFolders(Made(kept));
    keptFolders.Keep();
    std::vector<std::unique_ptr<base::ExitCleanup>> temporaries;
    for (int i = 0; i < 20; ++i) {
      temporaries.push_back(HeldFile(home.path() + "/temp" + std::to_string(i) + ".temp", "part"));
    }
    const std::string other = home.Write("other", "another run's");
    fs::rename(other, home.path() + "/temp7.temp");
    for (const char* made : {"out/cp", "dl/a/x/y", "dl/b", "temp19.temp"}) {
      ASSERT_TRUE(fs::exists(home.path() + "/" + made)) << made;
    }

    Raise(signal);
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
// and ends values, and adds folders to them, while another takes the
// interrupts it raises, and every interrupt still reaches the action found.
TEST(InterruptActions, AHandlerOnAnotherThreadReadsNothingAValueFrees) {
  ScratchHome home;
  g_catches = 0;
  std::atomic<bool> done{false};
  int raised = 0;
  std::thread interrupter([&] {
    while (!done.load()) raise(++raised % 2 == 0 ? SIGINT : SIGTERM);
  });
  int failures = 0;
  for (int round = 0; round < 2000; ++round) {
    // Long names, in memory of their own that the end of each value frees.
    const std::string name = std::string(200, 'f') + std::to_string(round);
    base::MadeFolders made;
    failures += !base::MakeFolders(home.path() + "/run/" + name, made);
    const std::string file = home.path() + "/" + name;
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    failures += fd < 0;
    base::ExitCleanup folders;
    folders.Add(made);
    const base::ExitCleanup report(base::MadeFolders{}, file, fd);
    close(fd);
  }
  done = true;
  interrupter.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(g_catches.load(), raised);
  EXPECT_TRUE(fs::is_empty(home.path()));
  EXPECT_NE(HandlerOf(SIGINT), Catch);
  EXPECT_NE(HandlerOf(SIGTERM), Catch);
}

}  // namespace
}  // namespace zibutil
