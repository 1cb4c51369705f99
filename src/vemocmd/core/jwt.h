// The bearer token of the "jwt" mode: HS256 over a fixed header and three
// claims, whose times are local RFC 3339 texts rather than the standard's
// numbers (the platform reads them that way).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace core {

// The JWS compact form of {"alg":"HS256","typ":"JWT"} and the claims
// access_id, exp (now + 60 s) and iat (now), signed with the access key.
// The clock is read twice, once for each time.
base::Result<std::string> SignToken(std::string_view access_id, std::string_view access_key);

}  // namespace core
