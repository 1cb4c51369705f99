/*
 * Supplies the pieces of an access-log line: the field map, the channel name, time and duration
 * texts, the filled template, and the locked write to a stream. Filling and writing are separate
 * steps, so the caller passes the finished line to Output. The channel is process-wide behind its
 * own mutex, apart from the one each Logger holds for its writes.
 */
#include "cloudsdk/sdk/logger.h"

#include <chrono>
#include <cstdint>
#include <utility>

#include "base/clock.h"
#include "base/console.h"

namespace cloudsdk::sdk {
namespace {

std::mutex channel_mu;
// Callers must hold channel_mu for as long as they use the reference.
std::string& Channel() {
  static std::string channel = "CorvanaCloud";
  return channel;
}

}  // namespace

LogFields initLogMsg() {
  LogFields fields;
  for (std::string_view name : loggerParam) fields[std::string(name)] = "";
  return fields;
}

std::string LogChannel() {
  std::lock_guard lock(channel_mu);
  // The copy is made before the lock is released, so the caller never reads the shared string
  // unlocked.
  return Channel();
}

void SetLogChannel(std::string channel) {
  std::lock_guard lock(channel_mu);
  Channel() = std::move(channel);
}

Logger::Logger(std::string prefix, std::ostream* output, std::string formatTemplate_)
    : formatTemplate(std::move(formatTemplate_)), prefix_(std::move(prefix)), output_(output) {}

void Logger::Output(const std::string& line, std::source_location where) {
  std::string_view file = where.file_name();
  if (size_t slash = file.rfind('/'); slash != std::string_view::npos)
    file.remove_prefix(slash + 1);
  std::lock_guard lock(mu_);
  std::ostream& out = output_ != nullptr ? *output_ : base::Out();
  out << prefix_ << file << ":" << where.line() << ": " << line << "\n";
}

std::string FillTemplate(std::string_view formatTemplate, const LogFields& fields) {
  std::string line(formatTemplate);
  for (const auto& [name, value] : fields) {
    std::string out;
    size_t from = 0;
    // Moving past the match and building into a second string keeps an inserted value from being
    // searched again for the same name.
    for (size_t at; (at = line.find(name, from)) != std::string::npos; from = at + name.size()) {
      out.append(line, from, at - from).append(value);
    }
    line = out.append(line, from);
  }
  return line;
}

std::string LocalTimeText() {
  return base::FormatLocalTime(base::CurrentClock().Now(), "%Y-%m-%d %H:%M:%S");
}

namespace {

// value / scale with the fraction's trailing zeros dropped.
std::string Fraction(uint64_t value, uint64_t scale) {
  std::string text = std::to_string(value / scale);
  // Adding scale and cutting the leading 1 keeps the fraction's inner zeros: 1050 over 1000 gives
  // "1050", then "050", then "05", hence "1.05". This needs scale to be a power of ten.
  std::string fraction = std::to_string(scale + value % scale).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? text : text + "." + fraction;
}

}  // namespace

std::string DurationText(std::chrono::nanoseconds duration) {
  int64_t count = duration.count();
  std::string sign = count < 0 ? "-" : "";
  // Negating as unsigned keeps the magnitude right even for the smallest int64_t, which has no
  // positive counterpart.
  uint64_t n = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  if (n == 0) return "0s";
  if (n < 1000) return sign + std::to_string(n) + "ns";
  if (n < 1000000) return sign + Fraction(n, 1000) + "µs";
  if (n < 1000000000) return sign + Fraction(n, 1000000) + "ms";
  constexpr uint64_t kMinute = 60ull * 1000000000;
  // Seconds come from what is left after whole minutes: 63 s gives "1m3s" and 3600 s gives
  // "1h0m0s".
  std::string text = Fraction(n % kMinute, 1000000000) + "s";
  uint64_t minutes = n / kMinute;
  if (minutes > 0) {
    text = std::to_string(minutes % 60) + "m" + text;
    if (minutes >= 60) text = std::to_string(minutes / 60) + "h" + text;
  }
  return sign + text;
}

}  // namespace cloudsdk::sdk
