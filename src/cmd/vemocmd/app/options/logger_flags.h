// The levelled logger's flags: one process-wide flag set whose seven flags
// write straight into the logger's settings, so every library that logs
// through it obeys what the command line gave.
//
// The set is made on first use and lives to the process end. Command flag
// sets take its flags in (cli::FlagSet::AddFlagSet), sharing them: a value
// given after any command word changes the one logger. Not safe for
// concurrent use while a command line is parsed.
#pragma once

#include "cli/flag.h"

namespace app {

// logtostderr, alsologtostderr, v (-v), stderrthreshold, vmodule,
// log_backtrace_at and log_dir. Making the set resets the logger's settings
// to the flags' defaults.
const cli::FlagSet& LoggerFlags();

}  // namespace app
