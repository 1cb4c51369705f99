/*
 * Turns header names and text values into request options by way of a table of constructors.
 * getZIBOption finds the constructor with fetchHeaderOptionMap, and the alternative held in the
 * variant decides whether the text is passed on as it is or parsed as a time first. An unknown
 * name and an unreadable time both come back as invalid-argument errors.
 */
#include "zibutil/lib/set_meta.h"

#include <fmt/format.h>

#include "base/strconv.h"

namespace zibutil {
namespace {

base::Error HeaderError(std::string text) {
  return base::Error(base::ErrorKind::kInvalidArgument, std::move(text));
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
  // Each name was followed by sep, so the last one is cut off. With an empty table the subtraction
  // would wrap below zero, hence the check.
  if (!text.empty()) text.resize(text.size() - sep.size());
  return text;
}

base::Result<HeaderOptionConstructor> fetchHeaderOptionMap(const HeaderOptionMap& hopMap,
                                                           const std::string& name) {
  // The map is ordered by exact spelling, so a find for "content-type" would miss "Content-Type";
  // both sides are lower-cased and the table is scanned instead.
  const std::string wanted = base::ToLowerAscii(name);
  for (const auto& [header, constructor] : hopMap) {
    if (base::ToLowerAscii(header) == wanted) return constructor;
  }
  return base::Fail(HeaderError(fmt::format("unsupported header: {}, please check", name)));
}

base::Result<zib::Option> getZIBOption(const HeaderOptionMap& hopMap, const std::string& name,
                                       const std::string& param) {
  auto constructor = fetchHeaderOptionMap(hopMap, name);
  if (!constructor) return base::Fail(constructor.error());
  if (auto* ofText = std::get_if<zib::Option (*)(const std::string&)>(&*constructor)) {
    return (*ofText)(param);
  }
  auto ofTime = std::get<zib::Option (*)(base::SystemTime)>(*constructor);
  // The HTTP date is tried first and its failure is dropped; when both forms fail, the user sees
  // the RFC 3339 parser's message.
  if (auto date = base::ParseHttpDate(param)) return ofTime(*date);
  auto time = base::ParseRfc3339(param, {.bounded_offset = true});
  if (!time) return base::Fail(HeaderError(time.error().message()));
  return ofTime(*time);
}

}  // namespace zibutil
