// The front end of the zibutil program: `zibutil COMMAND [ARG...]` with the
// options of the option table anywhere after the command word. A flag is
// `--long` or `-x`; any other option `--long=value`, `--long value` or
// `-x value`; `--` ends the options. The options map holds every key of the
// table: the given ones as text (flags as true), the others as empty text
// (flags as false), so that the commands' defaults apply. The filters
// (--include, --exclude) go in as their words in order, under the key of each
// flag given.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "zibutil/lib/options.h"

namespace app {

struct ZibutilCommandLine {
  std::string command = {};
  std::vector<std::string> args = {};
  zibutil::OptionMapType options = {};
};

// args without the program name, which must hold the command word.
base::Result<ZibutilCommandLine> ParseZibutilCommandLine(const std::vector<std::string>& args);

// Runs the command line: without a command word it prints the usage text;
// with -v or --version, as the first word or as an option of a command, the
// line "zibutil version: " and the version; a failure prints "Error: " and its
// text on standard error. Returns the exit status, 0 or 1.
int RunZibutil(const std::vector<std::string>& args);

}  // namespace app
