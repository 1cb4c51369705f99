/*
 * Adds signals to the calling thread's mask and later restores the mask saved before.
 */
#include "base/blocked_signals.h"

#include <pthread.h>

namespace base {

sigset_t SignalSet(std::span<const int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : signals) sigaddset(&set, signal);
  return set;
}

BlockedSignals::BlockedSignals(std::span<const int> signals) {
  const sigset_t blocked = SignalSet(signals);
  pthread_sigmask(SIG_BLOCK, &blocked, &before_);
}

// SIG_SETMASK keeps blocked what was already blocked; SIG_UNBLOCK would release it.
BlockedSignals::~BlockedSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace base
