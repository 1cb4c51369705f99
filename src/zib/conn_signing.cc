// The signing of a Conn: the string to sign of a request, the
// "Authorization" header and pre-signed URLs.
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/digest.h"
#include "base/strconv.h"
#include "base/url.h"
#include "zib/conn.h"
#include "zib/hashes.h"

namespace zib {
namespace {

// The parameters signed as sub-resources; only membership matters.
constexpr std::array<std::string_view, 61> signKeyList = {
    "acl",
    "uploads",
    "location",
    "cors",
    "logging",
    "website",
    "referer",
    "lifecycle",
    "delete",
    "append",
    "tagging",
    "objectMeta",
    "uploadId",
    "partNumber",
    "security-token",
    "position",
    "img",
    "style",
    "styleName",
    "replication",
    "replicationProgress",
    "replicationLocation",
    "cname",
    "bucketInfo",
    "comp",
    "qos",
    "live",
    "status",
    "vod",
    "startTime",
    "endTime",
    "symlink",
    "x-zib-process",
    "response-content-type",
    "x-zib-traffic-limit",
    "response-content-language",
    "response-expires",
    "response-cache-control",
    "response-content-disposition",
    "response-content-encoding",
    "udf",
    "udfName",
    "udfImage",
    "udfId",
    "udfImageDesc",
    "udfApplication",
    "comp",
    "udfApplicationLog",
    "restore",
    "callback",
    "callback-var",
    "qosInfo",
    "policy",
    "stat",
    "encryption",
    "versions",
    "versioning",
    "versionId",
    "requestPayment",
    "x-zib-request-payer",
    "sequential",
};

// The "x-zib-" headers as lower-case name and first value, in byte order.
std::vector<std::pair<std::string, std::string>> ZibHeaders(const Header& header) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& [name, values] : header) {
    std::string lower = base::ToLowerAscii(name);
    if (lower.starts_with("x-zib-")) lines.emplace_back(lower, values.empty() ? "" : values[0]);
  }
  // Sorted after lower-casing, so the string to sign does not depend on the order in which Header
  // keeps the names.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Writes each newline as a backslash and an "n", which keeps the string to sign on one line of the
// log; the signature itself is made over the real newlines.
std::string ForLog(const std::string& signStr) {
  std::string out;
  for (char c : signStr) {
    if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// A key without a value is written bare, while one with an empty value keeps its "=": "acl"
// against "prefix=".
std::string Conn::getURLParams(const ParamMap& params) const {
  std::string out;
  for (const auto& [key, value] : params) {
    if (!out.empty()) out += "&";
    out += base::QueryEscape(key);
    if (value) out += "=" + base::QueryEscape(*value);
  }
  return out;
}

// Values stay unescaped, unlike in getURLParams: "partNumber" 2, "prefix" x and "uploadId" a+b
// give "partNumber=2&uploadId=a+b", as "prefix" is not a signed key.
std::string Conn::getSubResource(const ParamMap& params) const {
  std::string out;
  for (const auto& [key, value] : params) {
    if (!isParamSign(key)) continue;
    if (!out.empty()) out += "&";
    out += key;
    if (value) out += "=" + *value;
  }
  return out;
}

// The whole name must match, case included: "uploadId" is signed, "uploadid" is not.
bool Conn::isParamSign(std::string_view paramKey) const {
  return std::find(signKeyList.begin(), signKeyList.end(), paramKey) != signKeyList.end();
}

// Method, Content-MD5, Content-Type and Date take one line each, and an absent header still leaves
// its empty line: a PUT with a type but no MD5 has an empty second line before "text/plain". Then
// come the "x-zib-" headers, one line each, and the resource with no newline after it.
base::Result<std::string> Conn::getSignedStr(const Request& req,
                                             const std::string& canonicalizedResource,
                                             const std::string& keySecret) const {
  // Built side by side: the real values are signed, the masked ones go to the log.
  std::string canonicalHeaders, maskedHeaders;
  for (const auto& [name, value] : ZibHeaders(req.Header)) {
    canonicalHeaders += name + ":" + value + "\n";
    bool secret = name == "x-zib-security-token";
    maskedHeaders += name + ":" + (secret ? std::string(kLogMask) : value) + "\n";
  }
  std::string head = req.Method + "\n" + HeaderGet(req.Header, "Content-MD5") + "\n" +
                     HeaderGet(req.Header, "Content-Type") + "\n" + HeaderGet(req.Header, "Date") +
                     "\n";
  std::string signStr = head + canonicalHeaders + canonicalizedResource;
  if (config->LogLevel > LogInfo) {
    config->WriteLog(LogDebug, "[Req:%p]signStr:%s\n", static_cast<const void*>(&req),
                     ForLog(head + maskedHeaders + canonicalizedResource));
  }
  base::Result<std::string> mac = base::HmacSha1(keySecret, signStr);
  if (!mac) return base::Fail(mac.error());
  return base::Base64Encode(*mac);
}

// Runs after the other headers are set, as a later change to one that getSignedStr covers would no
// longer match the signature. "Authorization" itself is not among those.
base::Result<void> Conn::signHeader(Request& req, const std::string& canonicalizedResource) const {
  std::shared_ptr<Credentials> credentials = config->GetCredentials();
  base::Result<std::string> signature =
      getSignedStr(req, canonicalizedResource, credentials->GetAccessKeySecret());
  if (!signature) return base::Fail(signature.error());
  HeaderSet(req.Header, "Authorization", "ZIB " + credentials->GetAccessKeyID() + ":" + *signature);
  return {};
}

base::Result<std::string> Conn::signURL(const std::string& method, const std::string& bucketName,
                                        const std::string& objectName, std::int64_t expiration,
                                        ParamMap& params, const Header& headers) const {
  std::shared_ptr<Credentials> credentials = config->GetCredentials();
  if (std::string token = credentials->GetSecurityToken(); !token.empty()) {
    // Added before getSubResource because "security-token" is a signed key; added later it would
    // be in the URL but not in the signature.
    params["security-token"] = token;
  }
  std::string subResource = getSubResource(params);
  std::string canonicalizedResource = url.getResource(bucketName, objectName, subResource);

  Request req;
  req.Method = base::ToUpperAscii(method);
  // The expiry takes the place of the date in the string to sign: 1700000000 is signed as that
  // text and repeated in "Expires".
  HeaderSet(req.Header, "Date", std::to_string(expiration));
  HeaderSet(req.Header, "Host", config->Endpoint);
  HeaderSet(req.Header, "User-Agent", config->UserAgent);
  if (config->IsAuthProxy) {
    HeaderSet(req.Header, "Proxy-Authorization",
              "Basic " + base::Base64Encode(config->ProxyUser + ":" + config->ProxyPassword));
  }
  // Names are made canonical so that getSignedStr finds a caller's Content-Type or Content-MD5.
  // Host, User-Agent and Proxy-Authorization do not enter the signature.
  for (const auto& [name, values] : headers) req.Header[base::CanonicalHeaderKey(name)] = values;

  base::Result<std::string> signature =
      getSignedStr(req, canonicalizedResource, credentials->GetAccessKeySecret());
  if (!signature) return base::Fail(signature.error());
  // These three go in after signing, since the signature cannot cover itself. None of them is in
  // signKeyList, so they would not alter the sub-resource if the same params were signed again.
  params["Expires"] = std::to_string(expiration);
  params["ZIBAccessKeyId"] = credentials->GetAccessKeyID();
  params["Signature"] = *signature;
  return url.getSignURL(bucketName, objectName, getURLParams(params));
}

}  // namespace zib
