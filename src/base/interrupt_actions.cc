#include "base/interrupt_actions.h"

#include <poll.h>
#include <sched.h>

#include "base/blocked_signals.h"

namespace base {
namespace {

constexpr unsigned kInstalled = 1;
constexpr unsigned kOneHandler = 2;

bool ignored(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace

void InterruptActions::Install(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  install(action);
}

void InterruptActions::Install(void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  install(action);
}

void InterruptActions::install(struct sigaction action) {
  // A second signal on the same thread would wait there for the first's `first` to end.
  action.sa_mask = SignalSet(signals_);
  for (std::size_t i = 0; i < signals_.size(); ++i) {
    replaced_[i] = ::sigaction(signals_[i], nullptr, &previous_[i]) == 0 && !ignored(previous_[i]);
  }
  // Published before the handler can run.
  state_.fetch_or(kInstalled);
  for (std::size_t i = 0; i < signals_.size(); ++i) {
    if (replaced_[i]) ::sigaction(signals_[i], &action, nullptr);
  }
}

void InterruptActions::PutBack() {
  // A handler on this thread would raise its signal again and again, with
  // the thread that puts the actions back held up beneath it.
  const BlockedSignals blocked(signals_);
  state_.fetch_and(~kInstalled);
  for (std::size_t i = 0; i < signals_.size(); ++i) {
    if (replaced_[i]) ::sigaction(signals_[i], &previous_[i], nullptr);
  }
  // The next Install writes the actions that such a handler reads.
  while (state_.load() != 0) sched_yield();
}

bool InterruptActions::Installed() const { return (state_.load() & kInstalled) != 0; }

void InterruptActions::HandOn(int signal, siginfo_t* info, void* context, void (*first)()) {
  unsigned state = state_.load();
  do {
    // The signal comes again when the handler returns, to the action put back by then.
    if ((state & kInstalled) == 0) {
      ::raise(signal);
      return;
    }
  } while (!state_.compare_exchange_weak(state, state + kOneHandler));
  // poll, unlike sched_yield, is async-signal-safe.
  while (running_.exchange(true)) ::poll(nullptr, 0, 1);
  first();
  running_.store(false);
  for (std::size_t i = 0; i < signals_.size(); ++i) {
    if (signals_[i] != signal || !replaced_[i]) continue;
    const struct sigaction& found = previous_[i];
    if ((found.sa_flags & SA_SIGINFO) != 0) {
      found.sa_sigaction(signal, info, context);
    } else if (found.sa_handler != SIG_DFL) {
      found.sa_handler(signal);
    } else {
      ::sigaction(signal, &found, nullptr);
      break;
    }
    state_.fetch_sub(kOneHandler);
    return;
  }
  // Held back until the handler returns, then taken by the default action.
  ::raise(signal);
  state_.fetch_sub(kOneHandler);
}

}  // namespace base
