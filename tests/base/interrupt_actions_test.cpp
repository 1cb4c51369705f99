// The handler over the interrupt signals: what it replaces, what it leaves
// (an ignored signal), what it puts back and hands the signal on to, while it
// stays in place, and a second signal during the first one's take-back.
#include "base/interrupt_actions.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "forked_child.h"
#include "wait_until.h"

namespace base {
namespace {

constinit InterruptActions g_actions;
volatile sig_atomic_t g_caught = 0;
volatile sig_atomic_t g_first = 0;

void Catch(int signal) { g_caught = signal; }
void CatchWithInfo(int signal, siginfo_t*, void*) { g_caught = signal; }
void Ours(int) {}
void HandingOn(int signal, siginfo_t* info, void* context) {
  g_actions.HandOn(signal, info, context, [] { g_first = g_first + 1; });
}

struct sigaction ActionOf(int signal) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  return action;
}

bool SameAction(const struct sigaction& a, const struct sigaction& b) {
  return (a.sa_flags & SA_SIGINFO) == (b.sa_flags & SA_SIGINFO) &&
         ((a.sa_flags & SA_SIGINFO) != 0 ? a.sa_sigaction == b.sa_sigaction
                                         : a.sa_handler == b.sa_handler);
}

class InterruptActionsTest : public testing::Test {
 protected:
  // SIGINT caught, SIGTERM ignored, SIGHUP caught with its details.
  void SetUp() override {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = Catch;
    sigaction(SIGINT, &action, &saved_[0]);
    action.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &action, &saved_[1]);
    action.sa_sigaction = CatchWithInfo;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGHUP, &action, &saved_[2]);
    for (int i = 0; i < 3; ++i) before_[i] = ActionOf(kInterruptSignals[i]);
    g_caught = 0;
    g_first = 0;
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) sigaction(kInterruptSignals[i], &saved_[i], nullptr);
  }
  void ExpectPutBack() {
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(SameAction(ActionOf(kInterruptSignals[i]), before_[i])) << i;
    }
  }

  struct sigaction before_[3]{};

 private:
  struct sigaction saved_[3]{};
};

TEST_F(InterruptActionsTest, AHandlerGoesOverWhatIsNotIgnoredAndComesOffAgain) {
  g_actions.Install(Ours);
  EXPECT_EQ(ActionOf(SIGINT).sa_handler, Ours);
  // While it runs, none of the others can come in on its thread.
  const struct sigaction installed = ActionOf(SIGINT);
  for (int signal : kInterruptSignals)
    EXPECT_TRUE(sigismember(&installed.sa_mask, signal)) << signal;
  EXPECT_EQ(ActionOf(SIGTERM).sa_handler, SIG_IGN);
  EXPECT_EQ(ActionOf(SIGHUP).sa_handler, Ours);
  EXPECT_EQ(ActionOf(SIGHUP).sa_flags & SA_SIGINFO, 0);
  g_actions.PutBack();
  ExpectPutBack();
}

// A handler found, with the signal's details or without, is called, and the
// one installed stays in place for the next signal.
TEST_F(InterruptActionsTest, TheSignalGoesOnToTheActionFound) {
  struct Case {
    int signal;
  } cases[] = {{SIGINT}, {SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    g_actions.Install(HandingOn);
    for (int round = 1; round <= 2; ++round) {
      g_caught = 0;
      raise(c.signal);
      EXPECT_EQ(g_first, round);
      EXPECT_EQ(g_caught, c.signal);
    }
    EXPECT_EQ(ActionOf(c.signal).sa_sigaction, HandingOn);
    g_actions.PutBack();
    ExpectPutBack();
    g_first = 0;
  }
}

// A forked child whose take-back, on SIGINT, waits for the test's go-ahead.
// SIGINT reaches only its main thread, SIGTERM only another thread.
int g_reports = -1;  // "i" as a take-back begins, "o" as it ends
int g_go = -1;
constinit InterruptActions g_taking;
void TakingBack(int signal, siginfo_t* info, void* context) {
  g_taking.HandOn(signal, info, context, [] {
    char go;
    (void)!write(g_reports, "i", 1);
    (void)!read(g_go, &go, 1);
    (void)!write(g_reports, "o", 1);
  });
}

[[noreturn]] void RunChild() {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  g_taking.Install(TakingBack);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
  std::atomic<pid_t> other{0};
  std::thread([&] {
    other = gettid();
    for (;;) pause();
  }).detach();
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
  while (other.load() == 0) sched_yield();
  const pid_t tid = other.load();
  (void)!write(g_reports, &tid, sizeof tid);
  for (;;) pause();
}

// SIGTERM during the take-back of a SIGINT, on another thread: its handler
// waits for that take-back to end, never runs its own beside it, and the
// process ends by one of the two.
TEST(InterruptActionsEndTest, ASecondSignalWaitsForTheTakeBackInProgress) {
  int reports[2], go[2];
  ASSERT_EQ(pipe(reports), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_reports = reports[1];
    g_go = go[0];
    RunChild();
  }
  close(reports[1]);
  close(go[0]);
  pid_t other = 0;
  ASSERT_EQ(read(reports[0], &other, sizeof other), static_cast<ssize_t>(sizeof other));
  kill(child, SIGINT);
  char begun = 0;
  ASSERT_EQ(read(reports[0], &begun, 1), 1);
  EXPECT_EQ(begun, 'i');
  kill(child, SIGTERM);
  EXPECT_TRUE(WaitUntil([&] { return HoldsBackOrIsGone(child, other, SIGTERM); }));
  ASSERT_EQ(write(go[1], "g", 1), 1);
  const std::optional<std::string> rest = ReadToEnd(reports[0]);
  // After the first's end the second may begin its own, and the process ends meanwhile.
  EXPECT_TRUE(rest == "o" || rest == "oi") << rest.value_or("(no end)");
  const std::optional<int> status = EndOf(child);
  ASSERT_TRUE(status) << "still there";
  EXPECT_TRUE(WIFSIGNALED(*status) && (WTERMSIG(*status) == SIGINT || WTERMSIG(*status) == SIGTERM))
      << *status;
  close(reports[0]);
  close(go[1]);
}

}  // namespace
}  // namespace base
