#include "base/interrupt_actions.h"

#include <pthread.h>
#include <sched.h>

namespace base {
namespace {

constexpr unsigned kInstalled = 1;
constexpr unsigned kOneHandler = 2;

// The interrupt signals held back from the calling thread while it lives.
class BlockedInterrupts {
 public:
  BlockedInterrupts() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : kInterruptSignals) sigaddset(&blocked, signal);
    pthread_sigmask(SIG_BLOCK, &blocked, &before_);
  }
  ~BlockedInterrupts() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  BlockedInterrupts(const BlockedInterrupts&) = delete;
  BlockedInterrupts& operator=(const BlockedInterrupts&) = delete;

 private:
  sigset_t before_;
};

bool ignored(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace

void InterruptActions::Install(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kCount; ++i) {
    replaced_[i] =
        ::sigaction(kInterruptSignals[i], nullptr, &previous_[i]) == 0 && !ignored(previous_[i]);
  }
  // Published before the handler can run.
  state_.fetch_or(kInstalled);
  for (std::size_t i = 0; i < kCount; ++i) {
    if (replaced_[i]) ::sigaction(kInterruptSignals[i], &action, nullptr);
  }
}

void InterruptActions::PutBack() {
  // A handler on this thread would raise its signal again and again, with
  // the thread that puts the actions back held up beneath it.
  const BlockedInterrupts blocked;
  state_.fetch_and(~kInstalled);
  for (std::size_t i = 0; i < kCount; ++i) {
    if (replaced_[i]) ::sigaction(kInterruptSignals[i], &previous_[i], nullptr);
  }
  // The next Install writes the actions that such a handler reads.
  while (state_.load() != 0) sched_yield();
}

void InterruptActions::HandOn(int signal, void (*first)()) {
  unsigned state = state_.load();
  do {
    // The signal comes again when the handler returns, to the action put back by then.
    if ((state & kInstalled) == 0) {
      ::raise(signal);
      return;
    }
  } while (!state_.compare_exchange_weak(state, state + kOneHandler));
  first();
  for (std::size_t i = 0; i < kCount; ++i) {
    if (kInterruptSignals[i] == signal && replaced_[i]) {
      ::sigaction(signal, &previous_[i], nullptr);
    }
  }
  // Held back until the handler returns, then taken by the action put back.
  ::raise(signal);
  state_.fetch_sub(kOneHandler);
}

}  // namespace base
