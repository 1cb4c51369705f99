// The checks the object storage makes on every request, written apart from
// the client's signing code so that a fault on either side shows: the string
// to sign rebuilt from the request as received, the header or URL signature,
// the access key id, the security token, the Date's skew and a URL's expiry.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakes/wire/wire.h"
#include "fakes/zib/server.h"

namespace fakes::zib {

// Query parameters in the order received, decoded; a bare key has no value.
using QueryParams = wire::QueryPairs;

struct Verdict {
  int status = 200;
  std::string code;
  std::string message;
  bool ok() const { return status == 200; }
};

// method, Content-MD5, Content-Type, Date (or a URL's Expires), the x-zib-
// headers and the canonical resource of the decoded path and the signed
// sub-resources.
std::string StringToSign(const RecordedRequest& request, const std::string& path,
                         const QueryParams& params, const std::string& date);

Verdict CheckRequest(const RecordedRequest& request, const std::string& path,
                     const QueryParams& params, const Options& options,
                     std::chrono::system_clock::time_point now);

}  // namespace fakes::zib
