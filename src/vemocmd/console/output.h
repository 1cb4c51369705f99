// Tagged lines on standard output and terminal colours.
//
// Each tagged line is written with one write under a lock, so lines printed
// from background tasks never break into each other.
#pragma once

#include <string>
#include <string_view>

namespace console {

enum class Color {
  kGreen = 32,
  kHiRed = 91,
  kHiGreen = 92,
  kHiBlue = 94,
};

// Decides whether colours are shown: standard output is a terminal and TERM
// is not "dumb". main calls it once at start-up; later calls change nothing.
void DecideColor();
bool ColorEnabled();

// The text between the colour's escape and a reset, or the text alone when
// colours are off.
std::string Colorize(Color color, std::string_view text);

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

// Forces colours on or off for the guard's lifetime (tests only).
class ScopedColor {
 public:
  explicit ScopedColor(bool enabled);
  ~ScopedColor();
  ScopedColor(const ScopedColor&) = delete;
  ScopedColor& operator=(const ScopedColor&) = delete;

 private:
  int previous_;
};

}  // namespace console
