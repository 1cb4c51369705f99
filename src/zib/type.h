// The MIME type of a file from its extension, from the client's own table of
// 552 extensions, so that the type an upload declares does not depend on
// the machine's MIME files. Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace zib {

// The type for the extension of filePath (from its last "." after the last
// "/", compared without case), or "" when there is none or it is unknown.
std::string TypeByExtension(std::string_view filePath);

// The table, built once: extension (lower case, with its dot) to type.
const std::unordered_map<std::string_view, std::string_view>& extToMimeType();

}  // namespace zib
