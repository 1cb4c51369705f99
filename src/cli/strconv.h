// Go's integer texts and quoted letters, as the command-line parser reads
// and prints them (base/strconv.h holds the other Go text forms).
//
// Pure functions; safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace cli {

// The code point in single quotes with Go's escapes ('e', '\n', '\'').
std::string QuoteRune(char32_t rune);

// An integer text in the given base (2 to 36), or with base 0 by its prefix:
// 0x, 0o, 0b, a leading 0 for octal, otherwise decimal; with base 0 "_" may
// separate digits. bits (1 to 64) bounds the range. Failures carry Go's text,
// for instance `strconv.ParseInt: parsing "abc": invalid syntax` or
// `... value out of range`.
base::Result<int64_t> ParseInt(std::string_view text, int base = 0, int bits = 64);

}  // namespace cli
