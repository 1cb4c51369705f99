// YAML documents as JSON text, read the way Kubernetes tools read them (YAML
// 1.1). Plain scalars: ~, null and the empty scalar are null; y, yes, true,
// on, n, no, false and off (lower, Title or UPPER case, y and n in either
// case) are booleans; decimal, 0x, 0o, 0b and leading-0 octal integers (with
// "_" separators) and floats (with .inf and .nan) are numbers; a float beyond
// the float range and everything else is text. Quoted scalars are text; a
// double-quoted one may escape ' as \', and has no escape \/. The tags
// !!str, !!int, !!float, !!bool, !!null and !!binary (base64) convert their
// scalar, or fail when it cannot take them; other tags leave the text. A "<<"
// key merges a map, or a list of maps (earlier ones winning), into its map at
// that place. An alias repeats the node its anchor named last. A key is the
// text of its value (1e3 -> "1000", yes -> "true"; a float with the digits of
// a 32-bit float); when two keys read the same (0.0 and -0.0 among them), the
// later wins. Members are written sorted by name. Nesting beyond 10000
// levels, aliases included, and aliases that multiply a document are refused.
// Stateless; safe from any thread.
#pragma once

#include <string>

#include "base/error.h"

namespace util {

// The first document of yaml as compact JSON text; an empty document is "null".
base::Result<std::string> YAMLToJSON(const std::string& yaml);

}  // namespace util
