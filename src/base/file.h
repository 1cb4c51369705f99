// Reading whole files, with the error texts the tool shows for them
// ("open PATH: no such file or directory").
#pragma once

#include <string>

#include "base/error.h"

namespace base {

// The system's text for an errno value, starting in lower case.
std::string ErrnoText(int err);

// The error for a failed operation on a path: "OP PATH: TEXT", of kind
// kNotFound for a missing path, else kIo.
Error PathError(const std::string& op, const std::string& path, int err);

// The whole content of the file.
Result<std::string> ReadFile(const std::string& path);

}  // namespace base
