// The one way out of the process for a command's error: the line the user
// sees and the status the process ends with.
//
//   the file named by --config cannot be read (ConfigFileError):
//     "Failed to read config: <text>" on standard output, status -1;
//   a request body that JSON cannot hold (core::ContentError):
//     the plain logger's line "<date> <time> <text>" on standard error,
//     status 1;
//   any other error: the "[FAILED] <text>" line, status -1.
//
// Both end through base::Exit, so tests catch them with
// base::ScopedExitHandler. Called from run functions on the tool's thread.
#pragma once

#include "base/error.h"

namespace app {

[[noreturn]] void ExitWithError(const base::Error& error);

// ExitWithError when `done` holds an error; otherwise nothing.
void ExitOnError(const base::Result<void>& done);

}  // namespace app
