// The signals by which a user or the system stops a run (Ctrl-C, kill, a
// closed terminal), one handler put over them, and the actions it found
// there, put back when it is done. A signal the process ignores stays
// ignored: a program started under nohup, or in the background of a script,
// keeps the choice it was given.
//
// Install and PutBack belong to one owner, which serialises them. HandOn is
// for the handler, on any thread at any time; it reads nothing but the
// value's own fixed storage, so the value lives as long as the handler may
// run: a static one, which is constant-initialised.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <iterator>

namespace base {

inline constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

class InterruptActions {
 public:
  constexpr InterruptActions() = default;
  InterruptActions(const InterruptActions&) = delete;
  InterruptActions& operator=(const InterruptActions&) = delete;

  // Puts handler over every interrupt signal that the process does not ignore.
  void Install(void (*handler)(int));
  // Puts back what Install found, and returns once no handler is inside HandOn.
  void PutBack();

  // Async-signal-safe, for the handler of signal. While the handler is
  // installed: runs `first`, puts back the action found for signal and raises
  // it again, so that it takes that action once the handler returns and the
  // process still ends by it. While PutBack runs it only raises it again.
  void HandOn(int signal, void (*first)());

 private:
  static constexpr std::size_t kCount = std::size(kInterruptSignals);

  // Bit 0: installed; the bits above count the handlers inside HandOn.
  std::atomic<unsigned> state_{0};
  struct sigaction previous_[kCount] {};
  bool replaced_[kCount]{};
};

}  // namespace base
