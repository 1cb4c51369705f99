// The checks the platform makes on every request, written independently of
// the tool's own signing code so that a fault on either side shows.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fakes/platform/server.h"
#include "fakes/wire/wire.h"

namespace fakes::platform {

using wire::TimePoint;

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

using wire::Base64;
using wire::Base64UrlDecode;
using wire::Base64UrlEncode;
using wire::HmacSha1;
using wire::HmacSha256;
using wire::Md5;
using wire::ParseHttpDate;
using wire::ParseQuery;
using wire::ParseRfc3339;
using wire::PercentDecode;

}  // namespace fakes::platform
