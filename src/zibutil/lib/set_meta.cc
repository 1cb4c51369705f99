#include "zibutil/lib/set_meta.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "zibutil/lib/text.h"

namespace zibutil {
namespace {

base::Error HeaderError(std::string text) {
  return base::Error(base::ErrorKind::kInvalidArgument, std::move(text));
}

// The instant, or an error naming text when the clock cannot hold it.
base::Result<base::SystemTime> FromCivil(const std::string& text, int year, int month, int day,
                                         int hour, int minute, int second,
                                         std::chrono::nanoseconds fraction = {},
                                         std::chrono::minutes offset = {}) {
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  auto instant = base::CivilTime(date,
                                 std::chrono::hours(hour) + std::chrono::minutes(minute) +
                                     std::chrono::seconds(second) - offset,
                                 fraction);
  if (!instant)
    return base::Fail(HeaderError(fmt::format("parsing time \"{}\": out of range", text)));
  return *instant;
}

bool ValidCivil(int year, int month, int day, int hour, int minute, int second) {
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  return date.ok() && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 &&
         second < 60;
}

}  // namespace

const HeaderOptionMap& headerOptionMap() {
  static const HeaderOptionMap table = {
      {"Content-Type", &zib::ContentType},
      {"Cache-Control", &zib::CacheControl},
      {"Content-Disposition", &zib::ContentDisposition},
      {"Content-Encoding", &zib::ContentEncoding},
      {"Expires", &zib::Expires},
      {"Accept-Encoding", &zib::AcceptEncoding},
      {"X-Zib-Server-Side-Encryption", &zib::ServerSideEncryption},
      {"X-Zib-Object-Acl", &zib::ObjectACL},
      {"Origin", &zib::Origin},
      {"X-Zib-Storage-Class", &zib::ObjectStorageClass},
  };
  return table;
}

std::string formatHeaderString(const HeaderOptionMap& hopMap, const std::string& sep) {
  std::string text;
  for (const auto& [name, constructor] : hopMap) {
    text += name;
    if (name == "Expires") text += "(RFC 3339 time: 2006-01-02T15:04:05+08:00)";
    text += sep;
  }
  if (!text.empty()) text.resize(text.size() - sep.size());
  return text;
}

base::Result<HeaderOptionConstructor> fetchHeaderOptionMap(const HeaderOptionMap& hopMap,
                                                           const std::string& name) {
  const std::string wanted = Lower(name);
  for (const auto& [header, constructor] : hopMap) {
    if (Lower(header) == wanted) return constructor;
  }
  return base::Fail(HeaderError(fmt::format("unsupported header: {}, please check", name)));
}

base::Result<base::SystemTime> ParseHTTPDate(const std::string& text) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr || *end != '\0') {
    return base::Fail(HeaderError(fmt::format(
        "parsing time \"{}\" as \"Mon, 02 Jan 2006 15:04:05 GMT\": cannot parse", text)));
  }
  return FromCivil(text, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                   tm.tm_sec);
}

base::Result<base::SystemTime> ParseRFC3339(const std::string& text) {
  auto refused = [&] {
    return base::Fail(HeaderError(
        fmt::format("parsing time \"{}\" as \"2006-01-02T15:04:05Z07:00\": cannot parse", text)));
  };
  int year, month, day, hour, minute, second, used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[Tt]%2d:%2d:%2d%n", &year, &month, &day, &hour,
                  &minute, &second, &used) != 6 ||
      used != 19 || !std::all_of(text.begin(), text.begin() + 4, ::isdigit) ||
      !ValidCivil(year, month, day, hour, minute, second)) {
    return refused();
  }
  std::string_view rest = std::string_view(text).substr(19);
  std::chrono::nanoseconds fraction{0};
  if (rest.starts_with('.')) {
    rest.remove_prefix(1);
    size_t digits = 0;
    std::int64_t nanos = 0;
    for (; digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]));
         ++digits) {
      if (digits < 9) nanos = nanos * 10 + (rest[digits] - '0');
    }
    if (digits == 0) return refused();
    for (size_t n = digits; n < 9; ++n) nanos *= 10;
    fraction = std::chrono::nanoseconds(nanos);
    rest.remove_prefix(digits);
  }
  std::chrono::minutes offset{0};
  if (rest == "Z" || rest == "z") {
    rest = {};
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':' &&
             std::isdigit(static_cast<unsigned char>(rest[1])) &&
             std::isdigit(static_cast<unsigned char>(rest[2])) &&
             std::isdigit(static_cast<unsigned char>(rest[4])) &&
             std::isdigit(static_cast<unsigned char>(rest[5]))) {
    const int hours = (rest[1] - '0') * 10 + (rest[2] - '0');
    const int minutes = (rest[4] - '0') * 10 + (rest[5] - '0');
    if (hours > 23 || minutes > 59) return refused();
    offset = std::chrono::minutes(hours * 60 + minutes) * (rest[0] == '-' ? -1 : 1);
  } else {
    return refused();
  }
  return FromCivil(text, year, month, day, hour, minute, second, fraction, offset);
}

base::Result<zib::Option> getZIBOption(const HeaderOptionMap& hopMap, const std::string& name,
                                       const std::string& param) {
  auto constructor = fetchHeaderOptionMap(hopMap, name);
  if (!constructor) return base::Fail(constructor.error());
  if (auto* ofText = std::get_if<zib::Option (*)(const std::string&)>(&*constructor)) {
    return (*ofText)(param);
  }
  auto ofTime = std::get<zib::Option (*)(base::SystemTime)>(*constructor);
  if (auto date = ParseHTTPDate(param)) return ofTime(*date);
  auto time = ParseRFC3339(param);
  if (!time) return base::Fail(time.error());
  return ofTime(*time);
}

}  // namespace zibutil
