/*
 * Decides whether a request to the fake server is properly signed. `CheckRequest` takes the
 * credentials from the Authorization header or, for signed URLs, from the query, and checks time,
 * id and token in that order. It then rebuilds the signed text with `StringToSign`, computes its
 * HMAC-SHA1 and compares that with the signature received. The first check that fails determines
 * the verdict, and an empty verdict lets the request through. Nothing is remembered between
 * requests.
 */
#include "fakes/zib/signature.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "fakes/wire/wire.h"

namespace fakes::zib {
namespace {

using wire::Lower;

// The parameters the service signs as sub-resources.
const std::set<std::string>& SignedSubResources() {
  // Built on the first call and shared afterwards; the language makes this initialisation safe
  // across threads. Lookups are case-sensitive.
  static const std::set<std::string> names = [] {
    std::istringstream words(
        "acl uploads location cors logging website referer lifecycle delete append tagging "
        "objectMeta uploadId partNumber security-token position img style styleName "
        "replication replicationProgress replicationLocation cname bucketInfo comp qos live "
        "status vod startTime endTime symlink x-zib-process response-content-type "
        "x-zib-traffic-limit response-content-language response-expires "
        "response-cache-control response-content-disposition response-content-encoding udf "
        "udfName udfImage udfId udfImageDesc udfApplication udfApplicationLog restore "
        "callback callback-var qosInfo policy stat encryption versions versioning versionId "
        "requestPayment x-zib-request-payer sequential");
    std::set<std::string> out;
    for (std::string word; words >> word;) out.insert(word);
    return out;
  }();
  return names;
}

Verdict Refuse(int status, std::string code, std::string message) {
  return {status, std::move(code), std::move(message)};
}

// Tells an absent parameter (no value) from one present without a value (an empty string). With
// duplicates the first wins.
std::optional<std::string> Find(const QueryParams& params, std::string_view name) {
  for (const auto& [key, value] : params) {
    if (key == name) return value.value_or("");
  }
  return std::nullopt;
}

// Compares in a time that doesn't depend on where the contents differ. The sizes must be checked
// first, because `CRYPTO_memcmp` reads `a.size()` bytes from both sides.
bool SameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// `date` is whatever the signer used in that place: the Date header, or the Expires text for a
// signed URL.
std::string StringToSign(const RecordedRequest& request, const std::string& path,
                         const QueryParams& params, const std::string& date) {
  std::vector<std::pair<std::string, std::string>> zib_headers;
  for (const Header& h : request.headers) {
    std::string name = Lower(h.name);
    bool seen = std::any_of(zib_headers.begin(), zib_headers.end(),
                            [&](const auto& e) { return e.first == name; });
    // Of a repeated header only the first value is signed.
    if (name.rfind("x-zib-", 0) == 0 && !seen) zib_headers.emplace_back(name, h.value);
  }
  std::sort(zib_headers.begin(), zib_headers.end());

  std::vector<std::pair<std::string, std::optional<std::string>>> sub;
  for (const auto& param : params) {
    // Parameters off the list are left out, among them `Signature` itself, which couldn't be part
    // of its own input.
    if (SignedSubResources().count(param.first) > 0) sub.push_back(param);
  }
  std::sort(sub.begin(), sub.end());
  // For `/bkt/k` with `uploadId=X`, `max-keys=2` and `partNumber=3` this gives
  // `/bkt/k?partNumber=3&uploadId=X`. A parameter without a value adds only its name, with no
  // equals sign.
  std::string resource = path;
  for (size_t i = 0; i < sub.size(); ++i) {
    resource += (i == 0 ? "?" : "&") + sub[i].first;
    if (sub[i].second) resource += "=" + *sub[i].second;
  }

  std::string text = request.method + "\n" + request.HeaderValue("Content-MD5") + "\n" +
                     request.HeaderValue("Content-Type") + "\n" + date + "\n";
  for (const auto& [name, value] : zib_headers) text += name + ":" + value + "\n";
  return text + resource;
}

Verdict CheckRequest(const RecordedRequest& request, const std::string& path,
                     const QueryParams& params, const Options& options,
                     std::chrono::system_clock::time_point now) {
  std::string id, signature, date, token;
  std::string authorization = request.HeaderValue("Authorization");
  if (authorization.rfind("ZIB ", 0) == 0) {
    // Base64 contains no colon, so the last one separates id and signature. In `ZIB AKID:abc=` it
    // is at 8, and the four characters from 4 on are the id.
    size_t colon = authorization.rfind(':');
    if (colon == std::string::npos || colon < 4) {
      return Refuse(400, "InvalidArgument", "Authorization header is invalid.");
    }
    id = authorization.substr(4, colon - 4);
    signature = authorization.substr(colon + 1);
    date = request.HeaderValue("Date");
    std::optional<wire::TimePoint> sent = wire::ParseHttpDate(date);
    if (!sent) return Refuse(403, "AccessDenied", "Invalid date format of the Date header.");
    // Always subtracts the earlier time from the later, so a clock running ahead counts like one
    // running behind. A skew of exactly the maximum still passes.
    auto skew = sent > now ? *sent - now : now - *sent;
    if (skew > options.max_clock_skew) {
      return Refuse(403, "RequestTimeTooSkewed",
                    "The difference between the request time and the current time is too large.");
    }
    token = request.HeaderValue("X-Zib-Security-Token");
  } else if (std::optional<std::string> url_id = Find(params, "ZIBAccessKeyId")) {
    id = *url_id;
    signature = Find(params, "Signature").value_or("");
    date = Find(params, "Expires").value_or("");
    char* end = nullptr;
    long long expires = std::strtoll(date.c_str(), &end, 10);
    // An empty string needs its own test, since `strtoll` reads it as 0 and stops at the
    // terminator as if all were well. The second condition refuses trailing characters, as in
    // `12x`.
    if (date.empty() || *end != '\0') return Refuse(403, "AccessDenied", "Invalid Expires.");
    if (std::chrono::system_clock::from_time_t(static_cast<std::time_t>(expires)) < now) {
      return Refuse(403, "AccessDenied", "Request has expired.");
    }
    token = Find(params, "security-token").value_or("");
  } else {
    return Refuse(403, "AccessDenied", "You have no right to access this object.");
  }

  if (id != options.access_id) {
    return Refuse(403, "InvalidAccessKeyId", "The access key id you provided does not exist.");
  }
  // Without a configured token, one sent by the client is ignored here.
  if (!options.security_token.empty() && !SameSecret(token, options.security_token)) {
    return Refuse(403, "InvalidSecurityToken", "The security token you provided is invalid.");
  }
  // Both signatures are compared as Base64 text, so the received one is never decoded.
  std::string expected =
      wire::Base64(wire::HmacSha1(options.access_key, StringToSign(request, path, params, date)));
  if (!SameSecret(expected, signature)) {
    return Refuse(403, "SignatureDoesNotMatch",
                  "The request signature we calculated does not match the signature you "
                  "provided. Check your key and signing method.");
  }
  return {};
}

}  // namespace fakes::zib
