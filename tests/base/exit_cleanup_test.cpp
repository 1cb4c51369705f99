// A take-back and what a thread makes meanwhile: the handler is in place
// from the first Making bracket of the process, waits for a bracket open on
// another thread, then takes back what was made in it; and it waits no
// longer than the clock in force says.
#include "base/exit_cleanup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "base/clock.h"
#include "forked_child.h"
#include "wait_until.h"

namespace base {
namespace {

namespace fs = std::filesystem;

std::string ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "exit-cleanup-XXXXXX").string();
  return mkdtemp(pattern.data());
}

// A thread of the child that takes SIGINT, started before a bracket holds
// it back on the thread that starts it; its id.
pid_t StartTaker() {
  std::atomic<pid_t> taker{0};
  std::thread([&] {
    taker = gettid();
    for (;;) pause();
  }).detach();
  while (taker.load() == 0) sched_yield();
  return taker.load();
}

// The file made.temp in dir, made and held by file.
void MakeHeldFile(const std::string& dir, std::optional<ExitCleanup>& file) {
  const std::string path = dir + "/made.temp";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  file.emplace(path, fd);
  close(fd);
}

// In a forked child: with folderFirst, a folder held from the start; then,
// inside a bracket that waits for the test's go-ahead, a file made and held
// and "m" reported. SIGINT comes in only on the other thread.
[[noreturn]] void RunChild(const std::string& dir, bool folderFirst, int reports, int go) {
  signal(SIGINT, SIG_DFL);
  std::optional<ExitCleanup> folder;
  if (folderFirst) folder.emplace(MadeFolders{{dir + "/made"}});
  const pid_t taker = StartTaker();
  std::optional<ExitCleanup> file;
  {
    const ExitCleanup::Making making;
    (void)!write(reports, &taker, sizeof taker);
    char ahead;
    (void)!read(go, &ahead, 1);
    MakeHeldFile(dir, file);
    (void)!write(reports, "m", 1);
  }
  for (;;) pause();
}

TEST(ExitCleanupTest, ATakeBackWaitsForWhatIsBeingMade) {
  struct Case {
    const char* name;
    bool folderFirst;
  } cases[] = {
      {"a folder held before", true},
      // The first bracket of the process: nothing is held yet.
      {"the first bracket", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = ScratchFolder();
    fs::create_directory(dir + "/made");
    int reports[2], go[2];
    ASSERT_EQ(pipe(reports), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) RunChild(dir, c.folderFirst, reports[1], go[0]);
    close(reports[1]);
    close(go[0]);
    pid_t taker = 0;
    ASSERT_EQ(read(reports[0], &taker, sizeof taker), static_cast<ssize_t>(sizeof taker));
    kill(child, SIGINT);
    EXPECT_TRUE(WaitUntil([&] { return HoldsBackOrIsGone(child, taker, SIGINT); }));
    // The take-back has begun on the other thread, and waits.
    ASSERT_TRUE(StillRuns(child)) << "ended by the signal's own action";
    EXPECT_TRUE(fs::exists(dir + "/made"));
    ASSERT_EQ(write(go[1], "g", 1), 1);
    EXPECT_EQ(ReadToEnd(reports[0]), "m") << "the file made in the bracket";
    const std::optional<int> status = EndOf(child);
    ASSERT_TRUE(status) << "still there";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
    EXPECT_FALSE(fs::exists(dir + "/made.temp"));
    EXPECT_EQ(fs::exists(dir + "/made"), !c.folderFirst);
    close(reports[0]);
    close(go[1]);
    fs::remove_all(dir);
  }
}

// A monotonic clock that the test sets, in memory the child shares, which
// counts its readings.
struct SharedSteady {
  std::atomic<std::int64_t> nanos{0};
  std::atomic<std::int64_t> readings{0};
};

class SharedClock : public Clock {
 public:
  explicit SharedClock(SharedSteady& steady) : steady_(steady) {}
  SystemTime Now() override { return {}; }
  std::chrono::steady_clock::time_point Steady() override {
    steady_.readings.fetch_add(1);
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(steady_.nanos.load()));
  }
  void Sleep(Duration) override {}
  Zone LocalZone(SystemTime) override { return {}; }

 private:
  SharedSteady& steady_;
};

// A bracket that never ends holds the take-back up until the clock has
// passed the bound, however many times the handler reads it before.
TEST(ExitCleanupTest, TheWaitForBracketsEndsOnTheClock) {
  void* memory = mmap(nullptr, sizeof(SharedSteady), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* steady = new (memory) SharedSteady;
  const std::string dir = ScratchFolder();
  int reports[2];
  ASSERT_EQ(pipe(reports), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGINT, SIG_DFL);
    SharedClock clock(*steady);
    const ScopedClock scoped(clock);
    std::optional<ExitCleanup> file;
    {
      const ExitCleanup::Making making;
      MakeHeldFile(dir, file);
    }
    const pid_t taker = StartTaker();
    const ExitCleanup::Making never;
    (void)!write(reports[1], &taker, sizeof taker);
    for (;;) pause();
  }
  close(reports[1]);
  pid_t taker = 0;
  ASSERT_EQ(read(reports[0], &taker, sizeof taker), static_cast<ssize_t>(sizeof taker));
  kill(child, SIGINT);
  EXPECT_TRUE(WaitUntil([&] { return HoldsBackOrIsGone(child, taker, SIGINT); }));
  steady->nanos = std::chrono::nanoseconds(ExitCleanup::kMostBracketWait).count() - 1;
  // Read twice more after the clock was set: once at least it saw the new time.
  const std::int64_t seen = steady->readings.load();
  EXPECT_TRUE(WaitUntil([&] { return steady->readings.load() >= seen + 2; }));
  ASSERT_TRUE(StillRuns(child));
  EXPECT_TRUE(fs::exists(dir + "/made.temp"));
  steady->nanos = std::chrono::nanoseconds(ExitCleanup::kMostBracketWait).count();
  const std::optional<int> status = EndOf(child);
  ASSERT_TRUE(status) << "still there";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
  EXPECT_FALSE(fs::exists(dir + "/made.temp"));
  close(reports[0]);
  fs::remove_all(dir);
  munmap(memory, sizeof(SharedSteady));
}

}  // namespace
}  // namespace base
