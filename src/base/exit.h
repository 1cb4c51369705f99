// The one place that ends the process.
//
// Exit flushes the standard streams (C++ and C), runs the functions given to
// AtExit, and ends the process with the status (a status of -1 becomes 255,
// as the shell sees it) without running static destructors: a command-line
// tool has nothing left to release, and tearing a large program down costs
// more than its start. When a write to standard output failed (a full disk,
// a closed descriptor; not a broken pipe, which SIGPIPE ends), Exit says so on
// standard error ("write /dev/stdout: no space left on device") and a status
// of 0 becomes 1; a run that failed already keeps its status. Whatever must
// reach a file before the end (a logger's buffers) is flushed by an AtExit
// function. Tests install a handler with ScopedExitHandler; the handler must
// not return (it throws ExitCalled, which the test catches), so code after
// Exit never runs.
#pragma once

#include <functional>

namespace base {

[[noreturn]] void Exit(int status);

// Adds a function that Exit runs, in the order added, before the end.
void AtExit(std::function<void()> flush);

// Thrown by the test handler; carries the status Exit was called with.
struct ExitCalled {
  int status;
};

class ScopedExitHandler {
 public:
  // Installs a handler that throws ExitCalled{status}.
  ScopedExitHandler();
  ~ScopedExitHandler();
  ScopedExitHandler(const ScopedExitHandler&) = delete;
  ScopedExitHandler& operator=(const ScopedExitHandler&) = delete;

 private:
  std::function<void(int)> previous_;
};

}  // namespace base
