// Starting threads without exceptions: std::thread throws when the system
// refuses another thread (its limit on threads, or no memory for a stack),
// and an exception that nobody catches ends the process. StartThread turns
// that refusal into an error, which the caller handles like any other.
//
// Safe to call from any thread.
#pragma once

#include <functional>
#include <thread>

#include "base/error.h"

namespace base {

// A running thread with the body; "cannot start a thread: <reason>" when the
// system refuses one.
Result<std::thread> StartThread(std::function<void()> body);

}  // namespace base
