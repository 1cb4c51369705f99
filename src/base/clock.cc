#include "base/clock.h"

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <thread>
#include <utility>

namespace base {
namespace {

class RealClock : public Clock {
 public:
  SystemTime Now() override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point Steady() override {
    return std::chrono::steady_clock::now();
  }
  void Sleep(Duration d) override { std::this_thread::sleep_for(d); }
  Zone LocalZone(SystemTime t) override {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&seconds, &local);
    return {local.tm_zone != nullptr ? local.tm_zone : "", std::chrono::seconds(local.tm_gmtoff)};
  }
};

// "." and the nanoseconds of t without trailing zeros; "" for a whole second.
std::string Fraction(SystemTime t) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         t - std::chrono::floor<std::chrono::seconds>(t))
                         .count();
  if (nanos == 0) return "";
  std::string digits = fmt::format("{:09d}", nanos);
  return "." + digits.substr(0, digits.find_last_not_of('0') + 1);
}

Clock*& ClockInUse() {
  static Clock* current = &SystemClock();
  return current;
}

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

Clock& CurrentClock() { return *ClockInUse(); }

namespace {

// The fields of a time already shifted into its zone, through strftime.
std::string FormatFields(SystemTime shifted, const char* format) {
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(shifted));
  std::tm fields{};
  gmtime_r(&seconds, &fields);
  char text[64];
// The callers' formats are checked where they are written (gnu::format).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const std::size_t size = std::strftime(text, sizeof text, format, &fields);
#pragma GCC diagnostic pop
  return std::string(text, size);
}

// "+0800" or, with separator ":", "+08:00".
std::string OffsetText(Duration offset, const char* separator) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(offset).count();
  return fmt::format("{}{:02d}{}{:02d}", minutes < 0 ? '-' : '+', std::abs(minutes) / 60, separator,
                     std::abs(minutes) % 60);
}

}  // namespace

std::string FormatLocalTime(SystemTime t, const char* format) {
  return FormatFields(t + CurrentClock().LocalZone(t).offset, format);
}

std::string LocalTimeText(SystemTime t) {
  const Zone zone = CurrentClock().LocalZone(t);
  return FormatFields(t + zone.offset, "%Y-%m-%d %H:%M:%S") + Fraction(t) + " " +
         OffsetText(zone.offset, "") + " " + zone.name;
}

std::string FormatRfc3339Nano(SystemTime t, std::chrono::seconds utc_offset) {
  const SystemTime shifted = t + utc_offset;
  std::string out = FormatFields(shifted, "%Y-%m-%dT%H:%M:%S") + Fraction(shifted);
  if (std::chrono::duration_cast<std::chrono::minutes>(utc_offset).count() == 0) return out + "Z";
  return out + OffsetText(utc_offset, ":");
}

std::string LocalRfc3339Nano(SystemTime t) {
  return FormatRfc3339Nano(t, CurrentClock().LocalZone(t).offset);
}

std::string FormatHttpDate(SystemTime t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto seconds = std::chrono::floor<std::chrono::seconds>(t);
  const auto day = std::chrono::floor<std::chrono::days>(seconds);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss clock(seconds - day);
  return fmt::format(
      "{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} GMT",
      kDays[std::chrono::weekday(day).c_encoding()], static_cast<unsigned>(date.day()),
      kMonths[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
      clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

std::optional<SystemTime> CivilTime(std::chrono::sys_days day, std::chrono::seconds seconds,
                                    std::chrono::nanoseconds fraction) {
  using std::chrono::days;
  // Whole seconds hold any date's instant; nanoseconds only from 1677 to 2262.
  constexpr std::chrono::seconds kLast =
      std::chrono::floor<std::chrono::seconds>(SystemTime::duration::max()) - days(1);
  const std::chrono::seconds at = day.time_since_epoch() + seconds;
  if (at > kLast || at < -kLast) return std::nullopt;
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(at) + fraction);
}

namespace {

// The decimal number of text[at, at + width), digits only.
bool DigitsAt(std::string_view text, std::size_t at, std::size_t width, int& out) {
  if (at + width > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

bool CharAt(std::string_view text, std::size_t at, std::string_view allowed) {
  return at < text.size() && allowed.find(text[at]) != std::string_view::npos;
}

}  // namespace

Result<SystemTime> ParseRfc3339(std::string_view text, Rfc3339Form form) {
  auto refused = [&] {
    return Fail(ErrorKind::kParse, fmt::format("parsing time \"{}\" as "
                                               "\"2006-01-02T15:04:05Z07:00\": cannot parse",
                                               text));
  };
  int year, month, day, hour, minute, second;
  if (!DigitsAt(text, 0, 4, year) || !CharAt(text, 4, "-") || !DigitsAt(text, 5, 2, month) ||
      !CharAt(text, 7, "-") || !DigitsAt(text, 8, 2, day) || !CharAt(text, 10, "Tt") ||
      !DigitsAt(text, 11, 2, hour) || !CharAt(text, 13, ":") || !DigitsAt(text, 14, 2, minute) ||
      !CharAt(text, 16, ":") || !DigitsAt(text, 17, 2, second)) {
    return refused();
  }
  std::size_t at = 19;
  std::chrono::nanoseconds fraction{0};
  if (CharAt(text, at, ".")) {
    const std::size_t first = ++at;
    std::int64_t nanos = 0;
    for (; CharAt(text, at, "0123456789"); ++at) {
      if (at - first < 9) nanos = nanos * 10 + (text[at] - '0');
    }
    if (at == first) return refused();
    for (std::size_t n = at - first; n < 9; ++n) nanos *= 10;
    fraction = std::chrono::nanoseconds(nanos);
  }
  std::chrono::minutes offset{0};
  if (CharAt(text, at, "Zz")) {
    ++at;
  } else {
    int hours, minutes;
    if (!CharAt(text, at, "+-") || !DigitsAt(text, at + 1, 2, hours) ||
        !CharAt(text, at + 3, ":") || !DigitsAt(text, at + 4, 2, minutes) ||
        (form.bounded_offset && (hours > 23 || minutes > 59))) {
      return refused();
    }
    offset = std::chrono::minutes(hours * 60 + minutes) * (text[at] == '-' ? -1 : 1);
    at += 6;
  }
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (at != text.size() || !date.ok() || hour > 23 || minute > 59 ||
      second > (form.leap_second ? 60 : 59)) {
    return refused();
  }
  const std::optional<SystemTime> instant =
      CivilTime(date,
                std::chrono::hours(hour) + std::chrono::minutes(minute) +
                    std::chrono::seconds(second) - offset,
                fraction);
  if (!instant) {
    return Fail(ErrorKind::kParse, fmt::format("parsing time \"{}\": out of range", text));
  }
  return *instant;
}

FakeClock::FakeClock(SystemTime start) : now_(start) {}

SystemTime FakeClock::Now() {
  std::lock_guard lock(mu_);
  return now_;
}

std::chrono::steady_clock::time_point FakeClock::Steady() {
  std::lock_guard lock(mu_);
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(elapsed_));
}

void FakeClock::Sleep(Duration d) {
  std::lock_guard lock(mu_);
  sleeps_.push_back(d);
  now_ += std::chrono::duration_cast<SystemTime::duration>(d);
  elapsed_ += d;
}

void FakeClock::Advance(Duration d) {
  std::lock_guard lock(mu_);
  now_ += std::chrono::duration_cast<SystemTime::duration>(d);
  elapsed_ += d;
}

Zone FakeClock::LocalZone(SystemTime) {
  std::lock_guard lock(mu_);
  return zone_;
}

void FakeClock::SetZone(Zone zone) {
  std::lock_guard lock(mu_);
  zone_ = std::move(zone);
}

std::vector<Duration> FakeClock::sleeps() const {
  std::lock_guard lock(mu_);
  return sleeps_;
}

ScopedClock::ScopedClock(Clock& clock) : previous_(ClockInUse()) { ClockInUse() = &clock; }
ScopedClock::~ScopedClock() { ClockInUse() = previous_; }

}  // namespace base
