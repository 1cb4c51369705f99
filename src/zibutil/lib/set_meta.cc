#include "zibutil/lib/set_meta.h"

#include <fmt/format.h>

#include <ctime>

#include "base/strconv.h"

namespace zibutil {
namespace {

base::Error HeaderError(std::string text) {
  return base::Error(base::ErrorKind::kInvalidArgument, std::move(text));
}

// The instant, or an error naming text when the clock cannot hold it.
base::Result<base::SystemTime> FromCivil(const std::string& text, int year, int month, int day,
                                         int hour, int minute, int second) {
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  auto instant = base::CivilTime(
      date, std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second));
  if (!instant)
    return base::Fail(HeaderError(fmt::format("parsing time \"{}\": out of range", text)));
  return *instant;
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
  const std::string wanted = base::ToLowerAscii(name);
  for (const auto& [header, constructor] : hopMap) {
    if (base::ToLowerAscii(header) == wanted) return constructor;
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

base::Result<zib::Option> getZIBOption(const HeaderOptionMap& hopMap, const std::string& name,
                                       const std::string& param) {
  auto constructor = fetchHeaderOptionMap(hopMap, name);
  if (!constructor) return base::Fail(constructor.error());
  if (auto* ofText = std::get_if<zib::Option (*)(const std::string&)>(&*constructor)) {
    return (*ofText)(param);
  }
  auto ofTime = std::get<zib::Option (*)(base::SystemTime)>(*constructor);
  if (auto date = ParseHTTPDate(param)) return ofTime(*date);
  auto time = base::ParseRfc3339(param, {.bounded_offset = true});
  if (!time) return base::Fail(HeaderError(time.error().message()));
  return ofTime(*time);
}

}  // namespace zibutil
