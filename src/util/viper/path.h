// Path and quoting helpers of the configuration store.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace viper {

// The shortest lexically equal path: "." elements removed, ".." resolved,
// repeated and trailing separators dropped; "" becomes ".".
std::string CleanPath(std::string_view path);

// The directory for a search path: a leading "$HOME" becomes the home
// directory, a leading "$NAME" up to the first "/" the variable's value (the
// whole rest names the variable when there is no "/"), and the result is made
// absolute and cleaned. "" when the current directory cannot be found.
std::string absPathify(std::string_view path);

// The items as "[a b c]".
std::string BracketList(const std::vector<std::string>& items);

// The joined path, cleaned; an empty directory gives just the cleaned name.
std::string JoinPath(std::string_view dir, std::string_view name);

// The text in double quotes with backslash escapes, as %q prints it.
std::string Quote(std::string_view text);

// The text with each character of `named` written as its backslash escape
// ("\n", "\"", ...) and other control characters in the fmt format
// `control` ("\\u{:04X}").
std::string EscapeText(std::string_view text, std::string_view named, std::string_view control);

}  // namespace viper
