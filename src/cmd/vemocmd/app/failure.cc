/*
 * Turns an error into one printed line and an exit status. The choice rests on the detail type
 * attached to the error, not on its text, so rewording a message does not change the status.
 */
#include "cmd/vemocmd/app/failure.h"

#include <ostream>
#include <string>

#include "base/clock.h"
#include "base/console.h"
#include "base/exit.h"
#include "cmd/vemocmd/app/options/root_config_binding.h"
#include "vemocmd/console/output.h"
#include "vemocmd/core/request.h"

namespace app {
namespace {

// The plain logger's fatal line: date, time and text.
void LogLine(const std::string& text) {
  base::Err() << base::FormatLocalTime(base::CurrentClock().Now(), "%Y/%m/%d %H:%M:%S ")
              << base::ErrText(text) << "\n";
}

}  // namespace

void ExitWithError(const base::Error& error) {
  if (error.detail<ConfigFileError>() != nullptr) {
    base::Out() << "Failed to read config: " << error.message() << "\n";
    // POSIX keeps the low eight bits of a status, so a shell sees -1 as 255.
    base::Exit(-1);
  }
  if (error.detail<core::ContentError>() != nullptr) {
    LogLine(error.message());
    base::Exit(1);
  }
  console::Failed(error.message());
  base::Exit(-1);
}

void ExitOnError(const base::Result<void>& done) {
  if (!done) ExitWithError(done.error());
}

}  // namespace app
