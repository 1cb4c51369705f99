// What the fakes share for reading requests and writing replies the way the
// real peers do: percent decoding, query parameters, base64, digests and the
// clock texts of signatures. Written apart from the tool's own code so that a
// fault on either side shows. Pure functions.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fakes::wire {

using TimePoint = std::chrono::system_clock::time_point;

// Form-decoded query parameters in the order sent; a bare name has no value.
using QueryPairs = std::vector<std::pair<std::string, std::optional<std::string>>>;
QueryPairs ParseQueryPairs(std::string_view query);
// Form-decoded query parameters; a later value of a name wins.
std::map<std::string, std::string> ParseQuery(std::string_view query);
// ASCII letters in lower case.
std::string Lower(std::string_view text);
std::string PercentDecode(std::string_view text, bool plus_is_space);
std::string Base64(std::string_view bytes);
std::optional<std::string> Base64UrlDecode(std::string_view text);
std::string Base64UrlEncode(std::string_view bytes);
std::string HmacSha1(std::string_view key, std::string_view data);
std::string HmacSha256(std::string_view key, std::string_view data);
std::string Md5(std::string_view data);
// "Mon, 02 Jan 2006 15:04:05 GMT"
std::optional<TimePoint> ParseHttpDate(std::string_view text);
// "2006-01-02T15:04:05.123+08:00" or with "Z"
std::optional<TimePoint> ParseRfc3339(std::string_view text);

}  // namespace fakes::wire
