// Hides secrets in what the client traces and logs: credential headers, the
// token parameters of a query and the secret members of reply bodies.
#pragma once

#include <string>
#include <string_view>

namespace cloudsdk::sdk {

inline constexpr std::string_view kMask = "******";

// Authorization, Proxy-Authorization and the token headers, in any case.
bool IsSecretHeader(std::string_view name);
// The value, or the mask for a secret header.
std::string MaskedHeaderValue(std::string_view name, std::string_view value);
// A request URI or query with the values of "SecurityToken" and "BearerToken" masked.
std::string MaskQuery(std::string_view uri);
// A JSON or XML body with the values of "AccessKeySecret" and "SecurityToken" masked.
std::string MaskBody(std::string_view body);

}  // namespace cloudsdk::sdk
