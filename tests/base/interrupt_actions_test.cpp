// The handler over the interrupt signals: what it replaces, what it leaves
// (an ignored signal), and what it puts back and hands the signal on to.
#include "base/interrupt_actions.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace base {
namespace {

constinit InterruptActions g_actions;
volatile sig_atomic_t g_caught = 0;
volatile sig_atomic_t g_first = 0;

void Catch(int signal) { g_caught = signal; }
void CatchWithInfo(int signal, siginfo_t*, void*) { g_caught = signal; }
void Ours(int) {}
void HandingOn(int signal) {
  g_actions.HandOn(signal, [] { g_first = g_first + 1; });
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
  EXPECT_EQ(ActionOf(SIGTERM).sa_handler, SIG_IGN);
  EXPECT_EQ(ActionOf(SIGHUP).sa_handler, Ours);
  EXPECT_EQ(ActionOf(SIGHUP).sa_flags & SA_SIGINFO, 0);
  g_actions.PutBack();
  ExpectPutBack();
}

TEST_F(InterruptActionsTest, TheSignalGoesOnToTheActionFound) {
  struct Case {
    int signal;
  } cases[] = {{SIGINT}, {SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    g_caught = 0;
    g_first = 0;
    g_actions.Install(HandingOn);
    raise(c.signal);
    EXPECT_EQ(g_first, 1);
    EXPECT_EQ(g_caught, c.signal);
    // Handed on, the signal's own action is back; the other one's handler stays.
    const int other = c.signal == SIGINT ? SIGHUP : SIGINT;
    EXPECT_EQ(ActionOf(other).sa_handler, HandingOn);
    g_actions.PutBack();
    ExpectPutBack();
  }
}

}  // namespace
}  // namespace base
