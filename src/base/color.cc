#include "base/color.h"

#include <atomic>

#include "base/console.h"
#include "base/env.h"

namespace base {
namespace {

bool DecidedAtStart() {
  static const bool enabled = Console().out_is_terminal() && Getenv("TERM") != "dumb";
  return enabled;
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
  std::string out = "\x1b[" + std::to_string(static_cast<int>(color)) + "m";
  out += text;
  out += "\x1b[0m";
  return out;
}

ScopedColor::ScopedColor(bool enabled) : previous_(Override().exchange(enabled ? 1 : 0)) {}
ScopedColor::~ScopedColor() { Override().store(previous_); }

}  // namespace base
