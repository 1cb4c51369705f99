// The base64 texts of the Go standard library: the standard encoding with "="
// padding, and the URL alphabet without padding that tokens use.
//
// Pure functions; safe to call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

// "+" and "/" for 62 and 63, padded with "=" to a multiple of four.
std::string Base64Encode(std::string_view bytes);
// "-" and "_" for 62 and 63, no padding.
std::string Base64UrlEncode(std::string_view bytes);
// The bytes of a padded standard text; "\r" and "\n" anywhere are skipped, as
// the Go decoder skips them. nullopt when the text is not such a text.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace base
