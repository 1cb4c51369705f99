/*
 * Writes console lines, tagged or plain, to standard output. The tagged printers go through
 * Tagged, which builds the complete line first and passes it to Write, the one place here that
 * touches the stream.
 */
#include "vemocmd/console/output.h"

#include <mutex>

#include "base/console.h"

namespace console {
namespace {

void Tagged(base::Color color, std::string_view tag, std::string_view message, bool end = true) {
  std::string line = "[" + base::Colorize(color, tag) + "] ";
  // Messages carry names and texts of the platform, in colours of their own.
  line += base::OutMessage(message);
  if (end) line += '\n';
  Write(line);
}

}  // namespace

void Write(std::string_view text) {
  // One mutex for the whole process, shared by all callers. The flush stays inside the lock, so a
  // line is out before the next one starts.
  static std::mutex mu;
  std::lock_guard lock(mu);
  base::Out().write(text.data(), static_cast<std::streamsize>(text.size()));
  base::Out().flush();
}

std::string Bracketed(std::string_view value) {
  return "[" + base::Colorize(base::Color::kHiRed, value) + "]";
}

void Info(std::string_view message) { Tagged(base::Color::kHiGreen, "OK", message); }
void InfoStart(std::string_view message) { Tagged(base::Color::kHiGreen, "OK", message, false); }
void Debug(std::string_view message) { Tagged(base::Color::kHiBlue, "DEBUG", message); }
void PyInfo(std::string_view message) { Tagged(base::Color::kGreen, "PYSDK", message); }
void WARN(std::string_view message) { Tagged(base::Color::kHiRed, "WARN", message); }

void Failed(std::string_view message) { Tagged(base::Color::kHiRed, "FAILED", message); }

}  // namespace console
