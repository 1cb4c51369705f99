// The URL escapes and header-name form of the Go standard library, shared by
// every client that builds URLs or reads reply headers.
//
// Pure functions; safe to call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

// A form-encoded query value: letters, digits and "-_.~" kept, " " as "+",
// every other byte as %XX.
std::string QueryEscape(std::string_view text);
// The reverse: "+" as " ", %XX decoded; nullopt for a malformed escape.
std::optional<std::string> QueryUnescape(std::string_view text);
// Letters, digits, "-_.~" and the bytes of keep kept, every other byte as
// %XX: the escape each URL part builds on with the bytes it may hold.
std::string PercentEscape(std::string_view text, std::string_view keep);
// One path segment: letters, digits, "-_.~" and the sub-delimiters
// "!$&'()*+,;=" with ":" and "@" kept, every other byte (including "/") as %XX.
std::string PathSegmentEscape(std::string_view text);
// "x-log-requestid" as "X-Log-Requestid"; a name with bytes that are not
// token characters stays as it is.
std::string CanonicalHeaderKey(std::string_view name);

}  // namespace base
