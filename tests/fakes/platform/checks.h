// The checks the platform makes on every request, written independently of
// the tool's own signing code so that a fault on either side shows.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fakes/platform/server.h"

namespace fakes::platform {

using TimePoint = std::chrono::system_clock::time_point;

struct Verdict {
  int status = 200;
  std::string code;  // the reply's "Code" in the cloud-signature mode
  std::string message;
  bool ok() const { return status == 200; }
};

// Which mode a request was sent in, read from its Authorization header.
std::string AuthMode(const RecordedRequest& request);

// The text a ROA signature covers, rebuilt from the request as received.
std::string RoaStringToSign(const RecordedRequest& request);

Verdict CheckRoa(const RecordedRequest& request, const Options& options, TimePoint now);
Verdict CheckJwt(const RecordedRequest& request, const Options& options, TimePoint now);
Verdict CheckAnonymous(const RecordedRequest& request, const Options& options);

// Form-decoded query parameters; a later value of a name wins.
std::map<std::string, std::string> ParseQuery(std::string_view query);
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

}  // namespace fakes::platform
