// Tagged lines on standard output, in the terminal colours of base/color.h.
// On a terminal a message shows its control characters escaped but for its
// line ends and the colours of base::Colorize (base::OutMessage).
//
// Each tagged line is written with one write under a lock, so lines printed
// from background tasks never break into each other.
#pragma once

#include <string>
#include <string_view>

#include "base/color.h"

namespace console {

// "[value]" with the value in bright red: how messages show a value.
std::string Bracketed(std::string_view value);

// "[OK] message" with the tag in bright green.
void Info(std::string_view message);
// The same without the line feed: the header of a line that dots complete.
void InfoStart(std::string_view message);
// The text as it is, under the lock of the tagged lines.
void Write(std::string_view text);
// "[DEBUG] message" with the tag in bright blue.
void Debug(std::string_view message);
// "[PYSDK] message" with the tag in green.
void PyInfo(std::string_view message);
// "[WARN] message" with the tag in bright red.
void WARN(std::string_view message);
// "[FAILED] message" with the tag in bright red. Only the command layer prints
// it, as it ends the process for a command's error.
void Failed(std::string_view message);

}  // namespace console
