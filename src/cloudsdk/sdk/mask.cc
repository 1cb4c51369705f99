/*
 * Replaces secret values by a mask of fixed length, choosing headers by name and finding query and
 * body values by pattern.
 */
#include "cloudsdk/sdk/mask.h"

#include <re2/re2.h>

#include "base/strconv.h"

namespace cloudsdk::sdk {

bool IsSecretHeader(std::string_view name) {
  for (std::string_view secret :
       {"Authorization", "Proxy-Authorization", "x-zot-security-token", "x-zot-bearer-token"}) {
    if (base::EqualFoldAscii(name, secret)) return true;
  }
  return false;
}

std::string MaskedHeaderValue(std::string_view name, std::string_view value) {
  return std::string(IsSecretHeader(name) ? kMask : value);
}

std::string MaskQuery(std::string_view uri) {
  // Group 1 keeps the delimiter and name, so "?a=1&SecurityToken=abc&b=2" keeps all but "abc".
  static const RE2 token(R"re(([?&](?:SecurityToken|BearerToken)=)[^&#]*)re");
  std::string masked(uri);
  RE2::GlobalReplace(&masked, token, "\\1******");
  return masked;
}

std::string MaskBody(std::string_view body) {
  // Escaped pairs are consumed whole, so a \" inside the value does not end the match early. The
  // closing quote is matched too, which is why the replacement puts it back.
  static const RE2 json(R"re(("(?:AccessKeySecret|SecurityToken)"\s*:\s*")(?:[^"\\]|\\.)*")re");
  static const RE2 xml(R"re((<(?:AccessKeySecret|SecurityToken)>)[^<]*)re");
  std::string masked(body);
  RE2::GlobalReplace(&masked, json, "\\1******\"");
  RE2::GlobalReplace(&masked, xml, "\\1******");
  return masked;
}

}  // namespace cloudsdk::sdk
