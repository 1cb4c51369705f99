// The console-line rewrite shared by every progress line of the library: a
// line is printed after a carriage return, and over blanks as long as the
// longest line before it when it is shorter, so that it replaces the line
// on the console. The longest length lives for the process, under a lock of
// its own; safe from any thread.
#pragma once

#include <string>

namespace zibutil {

// "\r" + text, or "\r" + blanks of the longest length + "\r" + text when
// text is shorter than the longest text passed before.
std::string getClearStr(const std::string& text);
// The blanks of the longest length made so far (clearStr).
std::string getClearBlanks();

}  // namespace zibutil
