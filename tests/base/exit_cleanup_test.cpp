// A take-back and what a thread makes meanwhile: the take-back waits for a
// Making bracket open on another thread, then takes back what was made in it.
#include "base/exit_cleanup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "forked_child.h"
#include "wait_until.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// In a forked child: a folder held from the start, then, inside a bracket
// that waits for the test's go-ahead, a file made and held. SIGINT comes in
// only on the other thread.
[[noreturn]] void RunChild(const std::string& dir, int reports, int go) {
  signal(SIGINT, SIG_DFL);
  const ExitCleanup folder(MadeFolders{dir + "/made", 1});
  std::atomic<pid_t> other{0};
  std::thread([&] {
    other = gettid();
    for (;;) pause();
  }).detach();
  while (other.load() == 0) sched_yield();
  std::optional<ExitCleanup> file;
  {
    const ExitCleanup::Making making;
    const pid_t tid = other.load();
    (void)!write(reports, &tid, sizeof tid);
    char ahead;
    (void)!read(go, &ahead, 1);
    const std::string path = dir + "/made.temp";
    close(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    file.emplace(path);
  }
  for (;;) pause();
}

TEST(ExitCleanupTest, ATakeBackWaitsForWhatIsBeingMade) {
  std::string pattern = (fs::temp_directory_path() / "exit-cleanup-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  fs::create_directory(dir + "/made");
  int reports[2], go[2];
  ASSERT_EQ(pipe(reports), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) RunChild(dir, reports[1], go[0]);
  close(reports[1]);
  close(go[0]);
  pid_t other = 0;
  ASSERT_EQ(read(reports[0], &other, sizeof other), static_cast<ssize_t>(sizeof other));
  kill(child, SIGINT);
  EXPECT_TRUE(WaitUntil([&] { return HoldsBackOrIsGone(child, other, SIGINT); }));
  // The take-back has begun on the other thread, and waits.
  EXPECT_TRUE(fs::exists(dir + "/made"));
  ASSERT_EQ(write(go[1], "g", 1), 1);
  EXPECT_EQ(ReadToEnd(reports[0]), "");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_FALSE(fs::exists(dir + "/made.temp"));
  EXPECT_FALSE(fs::exists(dir + "/made"));
  close(reports[0]);
  close(go[1]);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace base
