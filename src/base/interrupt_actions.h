// The signals by which a user or the system stops a run (Ctrl-C, kill, a
// closed terminal, and for some owners a write to a closed pipe), one handler
// put over them, and the actions it found there, which it hands each signal
// on to, or which are put back when it is done. A signal the process ignores
// stays ignored: a program started under nohup, or in the background of a
// script, keeps the choice it was given.
//
// Install and PutBack belong to one owner, which serialises them. HandOn is
// for the handler, on any thread at any time; it reads nothing but the
// value's own fixed storage, so the value lives as long as the handler may
// run: a static one, which is constant-initialised.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <span>

namespace base {

inline constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The interrupts and SIGPIPE: every signal that ends a run before its end
// by default, the last when its output is a pipe whose reader has gone.
inline constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

class InterruptActions {
 public:
  // Over signals, at most four of them.
  constexpr explicit InterruptActions(std::span<const int> signals = kInterruptSignals)
      : signals_(signals) {}
  InterruptActions(const InterruptActions&) = delete;
  InterruptActions& operator=(const InterruptActions&) = delete;

  // Puts handler over every signal of the value that the process does not
  // ignore. While the handler runs, all of them are held back on its thread.
  void Install(void (*handler)(int));
  // The same for a handler given the signal's details, for HandOn.
  void Install(void (*handler)(int, siginfo_t*, void*));
  // Puts back what Install found, and returns once no handler is inside HandOn.
  void PutBack();
  // Async-signal-safe: Install has run and PutBack has not begun since.
  bool Installed() const;

  // Async-signal-safe, for the handler of signal, with the details it was
  // given. While the handler is installed: runs `first`, then hands the
  // signal on to the action found for it. A handler found is called, and this
  // one stays in place for the next signal; the default action is put back
  // and the signal raised again, so that the process ends by it once the
  // handler returns. One `first` runs at a time: a handler on another thread
  // waits for the one running to end before its own, so the process never
  // ends in the middle of it. While PutBack runs it only raises it again.
  void HandOn(int signal, siginfo_t* info, void* context, void (*first)());

 private:
  static constexpr std::size_t kMost = 4;

  void install(struct sigaction action);

  std::span<const int> signals_;
  // Bit 0: installed; the bits above count the handlers inside HandOn.
  std::atomic<unsigned> state_{0};
  // A handler is inside `first`.
  std::atomic<bool> running_{false};
  struct sigaction previous_[kMost] {};
  bool replaced_[kMost]{};
};

}  // namespace base
