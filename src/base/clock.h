// Wall-clock time, the local time zone and sleeping behind one seam, so that
// polling and retry loops run instantly in tests and local time stamps do not
// depend on the machine's zone. FakeClock is safe to use from several threads.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

using SystemTime = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

// A time zone as it stands at one instant: its abbreviation and its offset
// east of UTC.
struct Zone {
  std::string name;
  std::chrono::seconds offset{0};
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SystemTime Now() = 0;
  // A monotonic reading for measuring intervals.
  virtual std::chrono::steady_clock::time_point Steady() = 0;
  virtual void Sleep(Duration d) = 0;
  // The local time zone at t: the system's zone for the real clock.
  virtual Zone LocalZone(SystemTime t) = 0;
};

Clock& SystemClock();
// The clock in force: the system clock unless a ScopedClock replaced it.
Clock& CurrentClock();

// t as the local wall clock of the current clock reads it, written the way
// strftime writes format; only date and time fields ("%Y-%m-%d %H:%M:%S").
[[gnu::format(strftime, 2, 0)]] std::string FormatLocalTime(SystemTime t, const char* format);

// t in its default text form in the current clock's local zone,
// "2006-01-02 15:04:05[.fraction] -0700 MST", the fraction only when it is
// not zero, without trailing zeros; a zone without a name is named by its
// offset ("+0800 +0800").
std::string LocalTimeText(SystemTime t);

// The RFC 3339 text of t at the given offset from UTC: the fraction keeps up
// to nine digits with trailing zeros dropped; offset zero is "Z", and any
// other is written in whole minutes ("+00:00" for 30 seconds).
std::string FormatRfc3339Nano(SystemTime t, std::chrono::seconds utc_offset);

// FormatRfc3339Nano in the current clock's local zone.
std::string LocalRfc3339Nano(SystemTime t);

// The HTTP date of t in UTC, cut to the second: "Tue, 05 Mar 2024 07:08:09 GMT",
// with English names whatever the locale.
std::string FormatHttpDate(SystemTime t);

// The instant that many seconds (negative too) after the start of a UTC day,
// and a fraction below one second later: what a parsed date and time of day
// less its zone's offset name. Nullopt when SystemTime, whose nanoseconds
// span the years 1677 to 2262, cannot hold it with a day to spare for the
// zone arithmetic of local time.
std::optional<SystemTime> CivilTime(std::chrono::sys_days day, std::chrono::seconds seconds,
                                    std::chrono::nanoseconds fraction = {});

// Where a reader of RFC 3339 texts departs from the plain form; each is that
// reader's own behaviour, kept.
struct Rfc3339Form {
  bool leap_second = false;     // second 60 reads as the next minute's first second
  bool bounded_offset = false;  // a zone offset beyond 23:59 is refused
};

// The date readers fail with kParse and the texts of the platform's own
// reader, the text and its rest quoted with control and non-ASCII bytes as
// \xNN:
//   parsing time "TEXT" as "LAYOUT": cannot parse "REST" as "ELEMENT"
//     at the first element of the layout that the rest of the text does not
//     match (`cannot parse "tomorrow" as "2006"`);
//   parsing time "TEXT": month out of range  (also day, hour, minute, second)
//   parsing time "TEXT": extra text: "REST"
//   parsing time "TEXT": out of range  (an instant CivilTime cannot hold)

// "2006-01-02T15:04:05[.fraction](Z|+07:00|-07:00)", T and Z in upper case
// only, as the platform's reader takes them, and fraction digits beyond the
// ninth dropped; two-digit hours only, a point before the fraction only.
Result<SystemTime> ParseRfc3339(std::string_view text, Rfc3339Form form = {});

// "Mon, 02 Jan 2006 15:04:05 GMT" as UTC: three-letter English names in any
// case, a two-digit day, a one- or two-digit hour, runs of blanks where one
// stands, no fraction of a second. The weekday is not checked against the date.
Result<SystemTime> ParseHttpDate(std::string_view text);

// A clock that only moves when slept on or advanced; Sleep returns at once.
// Its local zone is UTC unless set.
class FakeClock : public Clock {
 public:
  explicit FakeClock(SystemTime start = SystemTime(std::chrono::seconds(1700000000)));
  SystemTime Now() override;
  std::chrono::steady_clock::time_point Steady() override;
  void Sleep(Duration d) override;
  Zone LocalZone(SystemTime t) override;
  void Advance(Duration d);
  void SetZone(Zone zone);
  // Every duration passed to Sleep, in order.
  std::vector<Duration> sleeps() const;

 private:
  mutable std::mutex mu_;
  SystemTime now_;
  Duration elapsed_{0};
  std::vector<Duration> sleeps_;
  Zone zone_{"UTC", std::chrono::seconds(0)};
};

// Replaces the current clock for the guard's lifetime (tests only).
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace base
