#include "vemocmd/console/output.h"

#include <atomic>
#include <mutex>

#include "base/console.h"
#include "base/env.h"

namespace console {
namespace {

bool DecidedAtStart() {
  static const bool enabled = base::Console().out_is_terminal() && base::Getenv("TERM") != "dumb";
  return enabled;
}

// -1: no override; 0 or 1: colours forced off or on.
std::atomic<int>& Override() {
  static std::atomic<int> value{-1};
  return value;
}

void Tagged(Color color, std::string_view tag, std::string_view message, bool end = true) {
  std::string line = "[" + Colorize(color, tag) + "] ";
  line += message;
  if (end) line += '\n';
  Write(line);
}

}  // namespace

void DecideColor() { DecidedAtStart(); }

void Write(std::string_view text) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  base::Out().write(text.data(), static_cast<std::streamsize>(text.size()));
  base::Out().flush();
}

std::string Bracketed(std::string_view value) { return "[" + Colorize(Color::kHiRed, value) + "]"; }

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

void Info(std::string_view message) { Tagged(Color::kHiGreen, "OK", message); }
void InfoStart(std::string_view message) { Tagged(Color::kHiGreen, "OK", message, false); }
void Debug(std::string_view message) { Tagged(Color::kHiBlue, "DEBUG", message); }
void PyInfo(std::string_view message) { Tagged(Color::kGreen, "PYSDK", message); }
void WARN(std::string_view message) { Tagged(Color::kHiRed, "WARN", message); }

void Failed(std::string_view message) { Tagged(Color::kHiRed, "FAILED", message); }

ScopedColor::ScopedColor(bool enabled) : previous_(Override().exchange(enabled ? 1 : 0)) {}
ScopedColor::~ScopedColor() { Override().store(previous_); }

}  // namespace console
