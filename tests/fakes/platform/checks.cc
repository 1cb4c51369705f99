/*
 * Decides whether a recorded request is accepted, or with which status, code and message it is
 * refused. AuthMode picks the scheme from the Authorization header and the caller runs the
 * matching check, which returns at its first failure, so the order of the tests fixes the error a
 * client sees. CheckRoa rebuilds the signed text and compares a fresh HMAC with the one sent;
 * CheckJwt first applies the header rules of CheckAnonymous. Nothing is kept between calls: key,
 * id and clock skew come from the options, the time from the caller.
 */
#include "fakes/platform/checks.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

namespace fakes::platform {
namespace {

Verdict Refuse(int status, std::string code, std::string message) {
  return Verdict{status, std::move(code), std::move(message)};
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
// sides; its running time does not depend on where they differ.
bool SameBytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// Matching the whole prefix, space included, is what lets CheckRoa cut off 4 characters and
// CheckJwt 7 without looking again. A missing or unknown scheme counts as anonymous.
std::string AuthMode(const RecordedRequest& request) {
  std::string auth = request.HeaderValue("Authorization");
  if (StartsWith(auth, "zot ")) return "zot";
  if (StartsWith(auth, "Bearer ")) return "jwt";
  return "anonymous";
}

std::string RoaStringToSign(const RecordedRequest& request) {
  std::string text = request.method + "\n";
  for (const char* name : {"Accept", "Content-MD5", "Content-Type", "Date"}) {
    std::string value = request.HeaderValue(name);
    // An empty header adds no line at all, not a blank one.
    if (!value.empty()) text += value + "\n";
  }
  std::vector<std::pair<std::string, std::string>> signed_headers;
  for (const Header& h : request.headers) {
    if (StartsWith(h.name, "x-zot-")) signed_headers.emplace_back(h.name, h.value);
  }
  // Sorting here, and the map for the query below, make the text independent of the order in which
  // the client sent headers and parameters.
  std::sort(signed_headers.begin(), signed_headers.end());
  for (const auto& [name, value] : signed_headers) text += name + ":" + value + "\n";

  std::string resource = PercentDecode(request.path, false);
  std::map<std::string, std::string> query = ParseQuery(request.query);
  if (!query.empty()) {
    resource += "?";
    bool first = true;
    for (const auto& [name, value] : query) {
      if (!first) resource += "&";
      first = false;
      resource += name;
      if (!value.empty()) resource += "=" + value;
    }
  }
  // Rewrites the decoded resource: /api/a*b becomes /api/a%2Ab, a plus becomes %20, and a literal
  // %7E becomes a tilde.
  std::string canonical;
  for (size_t i = 0; i < resource.size(); ++i) {
    if (resource[i] == '+') {
      canonical += "%20";
    } else if (resource[i] == '*') {
      canonical += "%2A";
    } else if (resource.compare(i, 3, "%7E") == 0) {
      canonical += "~";
      // Two here and one from the loop pass the three characters of %7E.
      i += 2;
    } else {
      canonical += resource[i];
    }
  }
  return text + canonical;
}

// Call it only when AuthMode gave "zot": on a shorter header substr(4) would throw.
Verdict CheckRoa(const RecordedRequest& request, const Options& options, TimePoint now) {
  std::string auth = request.HeaderValue("Authorization").substr(4);
  size_t colon = auth.find(':');
  if (colon == std::string::npos) {
    return Refuse(400, "IncompleteSignature", "The Authorization header is incomplete.");
  }
  if (auth.substr(0, colon) != options.access_id) {
    return Refuse(403, "InvalidAccessKeyId.NotFound", "Specified access key is not found.");
  }
  if (request.HeaderValue("x-zot-signature-method") != "HMAC-SHA1" ||
      request.HeaderValue("x-zot-signature-version") != "1.0") {
    return Refuse(400, "InvalidSignatureMethod", "Specified signature method is not supported.");
  }
  for (const char* name : {"Date", "Accept", "Content-MD5"}) {
    if (request.HeaderValue(name).empty()) {
      return Refuse(400, "MissingParameter", std::string("The header ") + name + " is missing.");
    }
  }
  std::optional<TimePoint> date = ParseHttpDate(request.HeaderValue("Date"));
  if (!date) return Refuse(400, "InvalidDate", "The Date header is malformed.");
  if (*date > now + options.max_clock_skew || *date < now - options.max_clock_skew) {
    return Refuse(400, "RequestTimeTooSkewed", "The request time differs too much from ours.");
  }
  // The signature covers the Content-MD5 header and not the body itself, so this comparison is
  // what ties the body to the signature.
  if (request.HeaderValue("Content-MD5") != Base64(Md5(request.body))) {
    return Refuse(400, "InvalidContentMD5", "The Content-MD5 does not match the body.");
  }
  std::string to_sign = RoaStringToSign(request);
  if (!SameBytes(auth.substr(colon + 1), Base64(HmacSha1(options.access_key, to_sign)))) {
    return Refuse(400, "SignatureDoesNotMatch",
                  "Specified signature is not matched with our calculation. server string to "
                  "sign is:" +
                      to_sign);
  }
  return {};
}

Verdict CheckJwt(const RecordedRequest& request, const Options& options, TimePoint now) {
  if (Verdict v = CheckAnonymous(request, options); !v.ok()) return v;
  std::string token = request.HeaderValue("Authorization").substr(7);
  size_t dot1 = token.find('.');
  // Exactly two dots are wanted. For a.b.c they are at 1 and 3; without a first dot, npos carries
  // over and the next test refuses the token.
  size_t dot2 = dot1 == std::string::npos ? dot1 : token.find('.', dot1 + 1);
  if (dot2 == std::string::npos || token.find('.', dot2 + 1) != std::string::npos) {
    return Refuse(401, "401", "token is malformed");
  }
  std::optional<std::string> header = Base64UrlDecode(token.substr(0, dot1));
  std::optional<std::string> claims = Base64UrlDecode(token.substr(dot1 + 1, dot2 - dot1 - 1));
  std::optional<std::string> signature = Base64UrlDecode(token.substr(dot2 + 1));
  if (!header || !claims || !signature) return Refuse(401, "401", "token is malformed");
  nlohmann::json h = nlohmann::json::parse(*header, nullptr, false);
  nlohmann::json c = nlohmann::json::parse(*claims, nullptr, false);
  if (!h.is_object() || h.value("alg", "") != "HS256" || h.value("typ", "") != "JWT") {
    return Refuse(401, "401", "token header is not HS256");
  }
  // The HMAC covers the first two parts as sent, still encoded, while the signature is compared as
  // decoded bytes.
  if (!SameBytes(*signature, HmacSha256(options.access_key, token.substr(0, dot2)))) {
    return Refuse(401, "401", "token signature is invalid");
  }
  if (!c.is_object() || !c.contains("access_id") || !c["access_id"].is_string() ||
      c["access_id"] != options.access_id ||
      c["access_id"] != request.HeaderValue("X-Zot-Accesskey-Id")) {
    return Refuse(401, "401", "token is not for this access id");
  }
  // Both times must be RFC 3339 strings; a JSON number leaves the optional empty and the token is
  // refused.
  std::optional<TimePoint> exp, iat;
  if (c.contains("exp") && c["exp"].is_string()) exp = ParseRfc3339(c["exp"].get<std::string>());
  if (c.contains("iat") && c["iat"].is_string()) iat = ParseRfc3339(c["iat"].get<std::string>());
  if (!exp || !iat) return Refuse(401, "401", "token lifetime is malformed");
  // Expiry gets no allowance for skew, but the issue time may lie ahead by up to max_clock_skew.
  if (now > *exp) return Refuse(401, "401", "token is expired");
  if (*iat > now + options.max_clock_skew) return Refuse(401, "401", "token used before issued");
  return {};
}

Verdict CheckAnonymous(const RecordedRequest& request, const Options& options) {
  if (request.HeaderValue("X-Zot-Request-Id").empty()) {
    return Refuse(400, "400", "missing header X-Zot-Request-Id");
  }
  // This header may be empty as long as it is present, whereas the request id above needs a value.
  if (!request.HasHeader("X-Zot-Accesskey-Id")) {
    return Refuse(400, "400", "missing header X-Zot-Accesskey-Id");
  }
  if (!options.allow_anonymous && AuthMode(request) == "anonymous") {
    return Refuse(401, "401", "authentication required");
  }
  return {};
}

}  // namespace fakes::platform
