// YAML documents as JSON text, with plain scalars read the way Kubernetes
// tools read them (YAML 1.1): ~, null and the empty scalar are null; true,
// false, yes, no, on and off (lower, Title or UPPER case) are booleans;
// decimal, 0x, leading-0 octal and 0b integers (with "_" separators) and
// floats (with .inf and .nan) are numbers; everything else, and every quoted
// scalar, is text. Keys are always text. Stateless; safe from any thread.
#pragma once

#include <string>

#include "base/error.h"

namespace util {

// The first document of yaml as compact JSON text; an empty document is "null".
base::Result<std::string> YAMLToJSON(const std::string& yaml);

}  // namespace util
