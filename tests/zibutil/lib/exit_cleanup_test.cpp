// The interrupt handlers of a run's checkpoint folder and report, in this
// process: what an interrupt takes back while they are held, and what the
// process had before and after.
#include "zibutil/lib/interrupt_cleanup.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "test_support.h"
#include "zibutil/lib/checkpoint_folder.h"
#include "zibutil/lib/reporter.h"
#include "zibutil/lib/transfer_engine.h"

namespace zibutil {
namespace {

namespace fs = std::filesystem;

volatile sig_atomic_t g_caught = 0;
void Catch(int signal) { g_caught = signal; }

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
    signal(SIGHUP, SIG_IGN);
    g_caught = 0;
  }
  void TearDown() override {
    sigaction(SIGINT, &saved_[0], nullptr);
    sigaction(SIGTERM, &saved_[1], nullptr);
    signal(SIGHUP, SIG_DFL);
  }

 private:
  struct sigaction saved_[2]{};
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

// A report with an error line is the user's: an interrupt leaves it and its
// folder. One without takes its folder with it, when the reporter made it.
TEST_F(InterruptActions, AReportStaysOnlyWithAnErrorLine) {
  ScratchHome home;
  for (const bool failed : {false, true}) {
    SCOPED_TRACE(failed);
    const std::string out = home.path() + "/out";
    auto reporter = GetReporter(true, out, "cp");
    ASSERT_TRUE(reporter) << reporter.error().message();
    if (failed) (*reporter)->ReportError("upload a.txt to zib://bkt/a.txt error");
    raise(SIGINT);
    EXPECT_EQ(g_caught, SIGINT);
    EXPECT_EQ(fs::exists((*reporter)->path()), failed);
    EXPECT_EQ(fs::exists(out), failed);
    fs::remove_all(out);
  }
}

}  // namespace
}  // namespace zibutil
