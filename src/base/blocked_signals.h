// Signals held back from the calling thread while a value lives, as they
// were before once it ends; they come in then if they arrived meanwhile.
// A value belongs to the thread that made it.
#pragma once

#include <signal.h>

#include <span>

namespace base {

class BlockedSignals {
 public:
  explicit BlockedSignals(std::span<const int> signals);
  ~BlockedSignals();
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

 private:
  sigset_t before_;
};

// The set of signals.
sigset_t SignalSet(std::span<const int> signals);

}  // namespace base
