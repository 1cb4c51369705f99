#include "base/clock.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <utility>

#include "base/strconv.h"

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
  // Taken from the count itself: t less its floored second leaves the range
  // of nanoseconds near its lower end.
  constexpr std::int64_t kSecond = 1'000'000'000;
  const std::int64_t nanos = (t.time_since_epoch().count() % kSecond + kSecond) % kSecond;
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

// t's second as a wall clock offset from UTC reads it. Counted in seconds, a
// shift past either end of the range of nanoseconds still names its date.
std::chrono::sys_seconds Shifted(SystemTime t, std::chrono::seconds offset) {
  return std::chrono::floor<std::chrono::seconds>(t) + offset;
}

// The fields of a second already shifted into its zone, through strftime.
std::string FormatFields(std::chrono::sys_seconds shifted, const char* format) {
  const std::time_t seconds = shifted.time_since_epoch().count();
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

// The English names of an HTTP date, whatever the locale.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "+0800" or, with separator ":", "+08:00"; seconds beyond the minute are cut.
std::string OffsetText(std::chrono::seconds offset, const char* separator) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(offset).count();
  return fmt::format("{}{:02d}{}{:02d}", minutes < 0 ? '-' : '+', std::abs(minutes) / 60, separator,
                     std::abs(minutes) % 60);
}

}  // namespace

std::string FormatLocalTime(SystemTime t, const char* format) {
  return FormatFields(Shifted(t, CurrentClock().LocalZone(t).offset), format);
}

std::string LocalTimeText(SystemTime t) {
  const Zone zone = CurrentClock().LocalZone(t);
  // A zone without a name is named by its offset.
  return FormatFields(Shifted(t, zone.offset), "%Y-%m-%d %H:%M:%S") + Fraction(t) + " " +
         OffsetText(zone.offset, "") + " " +
         (zone.name.empty() ? OffsetText(zone.offset, "") : zone.name);
}

std::string FormatRfc3339Nano(SystemTime t, std::chrono::seconds utc_offset) {
  std::string out = FormatFields(Shifted(t, utc_offset), "%Y-%m-%dT%H:%M:%S") + Fraction(t);
  // "Z" only at offset zero: an offset below a minute is written "+00:00".
  if (utc_offset.count() == 0) return out + "Z";
  return out + OffsetText(utc_offset, ":");
}

std::string LocalRfc3339Nano(SystemTime t) {
  return FormatRfc3339Nano(t, CurrentClock().LocalZone(t).offset);
}

std::string FormatHttpDate(SystemTime t) {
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

// A text as the date reader's messages quote it: control bytes and the bytes
// of characters beyond ASCII as \xNN, quotes and backslashes escaped.
std::string QuoteTimeText(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80) {
      out += fmt::format("\\x{:02x}", byte);
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Reads a date text element by element in the order of its layout, as the
// date reader of the platform's programs does, so that a refusal names the
// same element and the same rest of the text. Where this system's form is
// stricter than that reader, the departure is noted and refused only once
// the whole text reads, so that every text the platform refuses is refused
// with its words.
class LayoutReader {
 public:
  LayoutReader(std::string_view text, std::string_view layout)
      : text_(text), layout_(layout), rest_(text) {}

  std::string_view rest() const { return rest_; }
  bool AtDigit(std::size_t at = 0) const {
    return at < rest_.size() && rest_[at] >= '0' && rest_[at] <= '9';
  }
  bool Starts(char c) const { return !rest_.empty() && rest_[0] == c; }
  void Advance(std::size_t n) { rest_.remove_prefix(n); }

  // The layout's literal text; a blank in it takes a run of blanks, or none
  // at the end of the text. Stops where the text departs from it.
  bool Skip(std::string_view literal) {
    while (!literal.empty()) {
      if (literal[0] == ' ') {
        if (!rest_.empty() && rest_[0] != ' ') return false;
        while (!literal.empty() && literal[0] == ' ') literal.remove_prefix(1);
        while (!rest_.empty() && rest_[0] == ' ') rest_.remove_prefix(1);
        continue;
      }
      if (rest_.empty() || rest_[0] != literal[0]) return false;
      literal.remove_prefix(1);
      rest_.remove_prefix(1);
    }
    return true;
  }

  // Two digits, or one digit not followed by another unless `fixed`.
  bool Number(bool fixed, int& out) {
    if (!AtDigit()) return false;
    if (!AtDigit(1)) {
      if (fixed) return false;
      out = rest_[0] - '0';
      Advance(1);
      return true;
    }
    out = (rest_[0] - '0') * 10 + (rest_[1] - '0');
    Advance(2);
    return true;
  }

  // Four digits. Once the first is a digit the four characters are taken,
  // so that a refusal names the text after them.
  bool Year(int& out) {
    if (rest_.size() < 4 || !AtDigit()) return false;
    const bool digits = AtDigit(1) && AtDigit(2) && AtDigit(3);
    out = (((rest_[0] - '0') * 10 + (rest_[1] - '0')) * 10 + (rest_[2] - '0')) * 10 +
          (rest_[3] - '0');
    Advance(4);
    return digits;
  }

  // One of names, compared without case, as its index.
  template <std::size_t N>
  bool Name(const std::array<std::string_view, N>& names, int& out) {
    for (std::size_t i = 0; i < N; ++i) {
      if (rest_.size() >= names[i].size() &&
          EqualFoldAscii(rest_.substr(0, names[i].size()), names[i])) {
        out = static_cast<int>(i);
        Advance(names[i].size());
        return true;
      }
    }
    return false;
  }

  // A fraction of a second after the seconds: "." or "," and digits, the
  // first nine kept; zero when no digit follows a mark.
  bool AtFraction() const { return (Starts('.') || Starts(',')) && AtDigit(1); }
  std::chrono::nanoseconds Fraction() {
    if (!AtFraction()) return std::chrono::nanoseconds(0);
    std::size_t n = 1;
    std::int64_t nanos = 0;
    for (; AtDigit(n); ++n) {
      if (n <= 9) nanos = nanos * 10 + (rest_[n] - '0');
    }
    for (std::size_t digits = n - 1; digits < 9; ++digits) nanos *= 10;
    Advance(n);
    return std::chrono::nanoseconds(nanos);
  }

  // `parsing time "TEXT" as "LAYOUT": cannot parse "REST" as "ELEMENT"`.
  std::unexpected<Error> CannotParse(std::string_view element) const {
    return Fail(ErrorKind::kParse,
                fmt::format("parsing time {} as {}: cannot parse {} as {}", QuoteTimeText(text_),
                            QuoteTimeText(layout_), QuoteTimeText(rest_), QuoteTimeText(element)));
  }
  // `parsing time "TEXT": REASON`.
  std::unexpected<Error> Refused(std::string_view reason) const {
    return Fail(ErrorKind::kParse,
                fmt::format("parsing time {}: {}", QuoteTimeText(text_), reason));
  }
  std::unexpected<Error> OutOfRange(std::string_view field) const {
    return Refused(fmt::format("{} out of range", field));
  }
  // Notes the first place where the text leaves this system's form: the
  // rest from here cannot be parsed as element.
  void Depart(std::string_view element) {
    if (!departure_) departure_ = CannotParse(element).error();
  }

  // The instant of the fields read, once the whole text is read, the day is
  // one of its month's and the text kept to this system's form.
  Result<SystemTime> Instant(int year, int month, int day, std::chrono::seconds time_of_day,
                             std::chrono::nanoseconds fraction = {}) const {
    if (!rest_.empty()) return Refused("extra text: " + QuoteTimeText(rest_));
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok()) return OutOfRange("day");
    if (departure_) return Fail(*departure_);
    const std::optional<SystemTime> instant = CivilTime(date, time_of_day, fraction);
    if (!instant) return Refused("out of range");
    return *instant;
  }

 private:
  std::string_view text_;
  std::string_view layout_;
  std::string_view rest_;
  std::optional<Error> departure_;
};

// The time of day: hours, ":", minutes, ":", seconds up to `last_second`,
// each checked as it is read. A one-digit hour is read; with `two_digit_hour`
// it is a departure.
Result<std::chrono::seconds> TimeOfDay(LayoutReader& in, bool two_digit_hour, int last_second) {
  int hour, minute, second;
  if (two_digit_hour && in.AtDigit() && !in.AtDigit(1)) in.Depart("15");
  if (!in.Number(false, hour)) return in.CannotParse("15");
  if (hour > 23) return in.OutOfRange("hour");
  if (!in.Skip(":")) return in.CannotParse(":");
  if (!in.Number(true, minute)) return in.CannotParse("04");
  if (minute > 59) return in.OutOfRange("minute");
  if (!in.Skip(":")) return in.CannotParse(":");
  if (!in.Number(true, second)) {
    // The platform's reader takes a fraction without seconds as zero
    // seconds and that fraction.
    if (!in.AtFraction()) return in.CannotParse("05");
    in.Depart("05");
    second = 0;
  }
  if (second > last_second) return in.OutOfRange("second");
  return std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second);
}

// A field of a zone offset as the platform's reader takes its two characters:
// two digits, or a sign and one digit (a departure from two digits).
std::optional<int> ZoneField(std::string_view two) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (digit(two[0]) && digit(two[1])) return (two[0] - '0') * 10 + (two[1] - '0');
  if ((two[0] == '+' || two[0] == '-') && digit(two[1])) {
    return two[0] == '-' ? '0' - two[1] : two[1] - '0';
  }
  return std::nullopt;
}

}  // namespace

Result<SystemTime> ParseRfc3339(std::string_view text, Rfc3339Form form) {
  LayoutReader in(text, "2006-01-02T15:04:05Z07:00");
  int year, month, day;
  if (!in.Year(year)) return in.CannotParse("2006");
  if (!in.Skip("-")) return in.CannotParse("-");
  if (!in.Number(true, month)) return in.CannotParse("01");
  if (month < 1 || month > 12) return in.OutOfRange("month");
  if (!in.Skip("-")) return in.CannotParse("-");
  if (!in.Number(true, day)) return in.CannotParse("02");
  if (!in.Skip("T")) return in.CannotParse("T");
  Result<std::chrono::seconds> time = TimeOfDay(in, true, form.leap_second ? 60 : 59);
  if (!time) return Fail(time.error());
  if (in.AtFraction() && in.Starts(',')) in.Depart(".");
  const std::chrono::nanoseconds fraction = in.Fraction();
  std::chrono::minutes offset{0};
  if (in.Starts('Z')) {
    in.Advance(1);
  } else {
    const std::string_view zone = in.rest();
    if (zone.size() < 6 || zone[3] != ':') return in.CannotParse("Z07:00");
    const std::optional<int> hours = ZoneField(zone.substr(1, 2));
    const std::optional<int> minutes = ZoneField(zone.substr(4, 2));
    if ((zone[0] != '+' && zone[0] != '-') || !hours || !minutes) {
      // The six characters are taken before they are checked.
      in.Advance(6);
      return in.CannotParse("Z07:00");
    }
    const bool signed_field = zone[1] == '+' || zone[1] == '-' || zone[4] == '+' || zone[4] == '-';
    if (signed_field || (form.bounded_offset && (*hours > 23 || *minutes > 59))) {
      in.Depart("Z07:00");
    }
    offset = std::chrono::minutes(*hours * 60 + *minutes) * (zone[0] == '-' ? -1 : 1);
    in.Advance(6);
  }
  return in.Instant(year, month, day, *time - offset, fraction);
}

Result<SystemTime> ParseHttpDate(std::string_view text) {
  LayoutReader in(text, "Mon, 02 Jan 2006 15:04:05 GMT");
  int weekday, day, month, year;
  if (!in.Name(kDays, weekday)) return in.CannotParse("Mon");
  if (!in.Skip(", ")) return in.CannotParse(", ");
  if (!in.Number(true, day)) return in.CannotParse("02");
  if (!in.Skip(" ")) return in.CannotParse(" ");
  if (!in.Name(kMonths, month)) return in.CannotParse("Jan");
  if (!in.Skip(" ")) return in.CannotParse(" ");
  if (!in.Year(year)) return in.CannotParse("2006");
  if (!in.Skip(" ")) return in.CannotParse(" ");
  Result<std::chrono::seconds> time = TimeOfDay(in, false, 59);
  if (!time) return Fail(time.error());
  // An HTTP date has no fraction of a second: read, then refused.
  if (in.AtFraction()) in.Depart(" GMT");
  in.Fraction();
  if (!in.Skip(" GMT")) return in.CannotParse(" GMT");
  return in.Instant(year, month + 1, day, *time);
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
