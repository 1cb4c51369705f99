#include "kube/time.h"

#include <chrono>
#include <cstdio>

namespace kube {
namespace {

bool Number(std::string_view text, size_t at, size_t width, int& out) {
  if (at + width > text.size()) return false;
  out = 0;
  for (size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

bool Is(std::string_view text, size_t at, char a, char b = '\0') {
  return at < text.size() && (text[at] == a || (b != '\0' && text[at] == b));
}

}  // namespace

base::Result<Time> Time::Parse(std::string_view text) {
  if (text.empty()) return Time();
  auto refused = [&] {
    return base::Fail(base::ErrorKind::kParse, "parsing time \"" + std::string(text) +
                                                   "\" as \"2006-01-02T15:04:05Z07:00\"");
  };
  int year, month, day, hour, minute, second;
  if (!Number(text, 0, 4, year) || !Is(text, 4, '-') || !Number(text, 5, 2, month) ||
      !Is(text, 7, '-') || !Number(text, 8, 2, day) || !Is(text, 10, 'T', 't') ||
      !Number(text, 11, 2, hour) || !Is(text, 13, ':') || !Number(text, 14, 2, minute) ||
      !Is(text, 16, ':') || !Number(text, 17, 2, second)) {
    return refused();
  }
  size_t at = 19;
  std::chrono::nanoseconds fraction{0};
  if (Is(text, at, '.')) {
    size_t start = ++at;
    std::int64_t nanos = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      if (at - start < 9) nanos = nanos * 10 + (text[at] - '0');
    }
    if (at == start) return refused();
    for (size_t n = at - start; n < 9; ++n) nanos *= 10;
    fraction = std::chrono::nanoseconds(nanos);
  }
  std::chrono::minutes offset{0};
  if (Is(text, at, 'Z', 'z')) {
    ++at;
  } else if (Is(text, at, '+', '-')) {
    int oh, om;
    if (!Number(text, at + 1, 2, oh) || !Is(text, at + 3, ':') || !Number(text, at + 4, 2, om)) {
      return refused();
    }
    offset = std::chrono::minutes(oh * 60 + om) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return refused();
  }
  std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                   std::chrono::day(day)};
  if (at != text.size() || !date.ok() || hour > 23 || minute > 59 || second > 59) return refused();
  auto instant = base::CivilTime(date,
                                 std::chrono::hours(hour) + std::chrono::minutes(minute) +
                                     std::chrono::seconds(second) - offset,
                                 fraction);
  if (!instant) return refused();
  return Time(*instant);
}

std::string Time::String() const {
  if (!time_) return "";
  auto seconds = std::chrono::floor<std::chrono::seconds>(*time_);
  auto days = std::chrono::floor<std::chrono::days>(seconds);
  std::chrono::year_month_day date(days);
  std::chrono::hh_mm_ss clock(seconds - days);
  char out[40];
  std::snprintf(out, sizeof out,
                "%04d-%02u-%02u"
                "T%02d:%02d:%02dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return out;
}

}  // namespace kube
