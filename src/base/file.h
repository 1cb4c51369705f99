// Reading and writing whole files, with the error texts the tool shows for them
// ("open PATH: no such file or directory").
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The system's text for an errno value, starting in lower case.
std::string ErrnoText(int err);

// The error for a failed operation on a path: "OP PATH: TEXT", of kind
// kNotFound for a missing path, else kIo.
Error PathError(const std::string& op, const std::string& path, int err);

// The whole content of the file.
Result<std::string> ReadFile(const std::string& path);

// Writes all of data to fd, again after an interrupted call; path names the
// file in the error ("write PATH: TEXT").
Result<void> WriteAll(int fd, std::string_view data, const std::string& path);

}  // namespace base
