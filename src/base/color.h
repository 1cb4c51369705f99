// Terminal colours: whether they are shown, and text wrapped in one. The
// decision is taken once per process and may be overridden by tests; safe to
// use from several threads.
#pragma once

#include <string>
#include <string_view>

namespace base {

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

// OutText (base/console.h) for a message: on a terminal every control
// character is escaped but the line ends, which a message may hold (a
// certificate, an indented result), and the colour and reset escapes that
// Colorize writes while colours are on, which the tool's messages wrap names
// in. Outside text that holds one of those few escapes shows in that colour.
std::string OutMessage(std::string_view text);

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

}  // namespace base
