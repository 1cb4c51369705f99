// Questions on the console, argument splitting, directory and shell helpers
// shared by the management commands and the local tools. They hold no state.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace console {

// Prints the question followed by " [Y/n]" (nothing when it is empty) and
// reads answers from standard input until one is yes or no. An empty line and
// the end of input count as yes.
bool AskForConfirmation(std::string_view question);

// The position of the first element equal to `text`, or -1.
int posString(const std::vector<std::string>& list, std::string_view text);

struct NameAndRegion {
  std::string name;
  std::string region;
};

// "region/name" gives both parts; any other argument is the name alone, with
// the region that `current_region` gives (asked only then).
NameAndRegion GetNameAndRegion(std::string_view argument,
                               const std::function<std::string()>& current_region);

// Whether the directory holds no entry.
base::Result<bool> IsDirEmpty(const std::string& path);

// Runs the line with `bash -c`. Verbose: the child's output and errors go to
// standard output, and a failure gives how the child ended. Otherwise its
// output is dropped and a failure gives its standard error, without trailing
// line ends. Every value inserted into the line must go through
// base::ShellQuote.
base::Result<void> RunCommand(std::string_view command_line, bool verbose);

}  // namespace console
