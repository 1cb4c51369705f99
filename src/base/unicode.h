// Unicode character properties as the Go standard library has them
// (Unicode 13.0): the simple case mapping of one code point to another,
// white space, what prints, and letters and digits. Texts are UTF-8; a byte
// that does not start a well-formed sequence is one code point, U+FFFD.
//
// All functions are pure and safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The upper or lower case of r, or r itself when it has none. One code point
// maps to one: the German sharp s stays as it is in upper case.
char32_t ToUpperRune(char32_t r);
char32_t ToLowerRune(char32_t r);

// Each code point of s in upper or lower case; bytes that are not UTF-8
// become U+FFFD, unless s is all ASCII.
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);

// White space: tab, line feed, vertical tab, form feed, carriage return,
// blank, U+0085, U+00A0 and the space separators, line and paragraph
// separators (U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000).
bool IsSpaceRune(char32_t r);
// s without the white space at either end.
std::string_view TrimSpace(std::string_view s);

// Letters, marks, numbers, punctuation, symbols and the ASCII blank: what
// quoting leaves as it is. Unassigned code points do not print.
bool IsPrint(char32_t r);

// Letters (category L) and decimal digits (Nd): what a name may be made of.
bool IsLetterOrDigit(char32_t r);

}  // namespace base
