/*
 * Wraps text in colour escapes and prepares messages for a terminal. Both ask ColorEnabled, where
 * an override set by ScopedColor outranks the terminal check. OutMessage copies newlines and
 * Colorize's own escapes as they are and passes the text between them through
 * AppendEscapedControls.
 */
#include "base/color.h"

#include <atomic>

#include "base/console.h"
#include "base/env.h"
#include "base/strconv.h"

namespace base {
namespace {

bool DecidedAtStart() {
  // Evaluated on the first call and then fixed; DecideColor forces that call early.
  static const bool enabled = Console().out_is_terminal() && !TerminalIsDumb();
  return enabled;
}

constexpr int kReset = 0;

std::string ColorEscape(int code) { return "\x1b[" + std::to_string(code) + "m"; }

// The length of the escape of Colorize (the reset, or one of each Color) that
// text starts with, or 0.
std::size_t OwnEscapeLength(std::string_view text) {
  // A Color missing from this list would have its escape treated as plain text by OutMessage.
  for (int code : {kReset, static_cast<int>(Color::kGreen), static_cast<int>(Color::kHiRed),
                   static_cast<int>(Color::kHiGreen), static_cast<int>(Color::kHiBlue)}) {
    const std::string escape = ColorEscape(code);
    if (text.starts_with(escape)) return escape.size();
  }
  return 0;
}

// -1: no override; 0 or 1: colours forced off or on.
std::atomic<int>& Override() {
  static std::atomic<int> value{-1};
  return value;
}

}  // namespace

void DecideColor() { DecidedAtStart(); }

bool ColorEnabled() {
  int forced = Override().load();
  return forced >= 0 ? forced == 1 : DecidedAtStart();
}

std::string Colorize(Color color, std::string_view text) {
  if (!ColorEnabled()) return std::string(text);
  std::string out = ColorEscape(static_cast<int>(color));
  out += text;
  out += ColorEscape(kReset);
  return out;
}

std::string OutMessage(std::string_view text) {
  if (!Console().out_is_terminal()) return std::string(text);
  // With colours off no escape is kept, not even one Colorize would write.
  const std::string_view kept = ColorEnabled() ? "\n\x1b" : "\n";
  std::string out;
  out.reserve(text.size());
  std::size_t plain = 0;
  for (std::size_t i = text.find_first_of(kept); i != text.npos;
       i = text.find_first_of(kept, i + 1)) {
    const std::size_t own = text[i] == '\n' ? 1 : OwnEscapeLength(text.substr(i));
    // An unknown escape leaves plain where it was, so it joins the run escaped next.
    if (own == 0) continue;
    AppendEscapedControls(out, text.substr(plain, i - plain));
    out.append(text.substr(i, own));
    plain = i + own;
  }
  AppendEscapedControls(out, text.substr(plain));
  return out;
}

// Each guard restores the value it replaced, so nested guards must end in reverse order.
ScopedColor::ScopedColor(bool enabled) : previous_(Override().exchange(enabled ? 1 : 0)) {}
ScopedColor::~ScopedColor() { Override().store(previous_); }

}  // namespace base
