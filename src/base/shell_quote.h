// Quoting for command lines run through `bash -c`: every value inserted into
// such a line goes through ShellQuote, so that it reaches the program as one
// argument and nothing in it is interpreted by the shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

// The value as one shell word: unchanged when it holds only characters the
// shell never interprets, else in single quotes ("" becomes '').
std::string ShellQuote(std::string_view value);

// The words quoted one by one and joined with blanks.
std::string ShellJoin(const std::vector<std::string>& words);

}  // namespace base
