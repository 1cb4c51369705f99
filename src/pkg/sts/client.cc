/*
 * Asks for a role's temporary credentials with a signed GET and turns the reply into a Response or
 * an error. AssumeRole runs three steps in order, building the URL, sending it and reading the
 * reply, and returns the error of the first one that fails. The static field tables tell the JSON
 * reader which reply key fills which member, with ReadExpiration as the reader for the time. A
 * refusal by the service is read into a ServiceError, which travels as the detail of the returned
 * error.
 */
#include "pkg/sts/client.h"

#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/digest.h"
#include "base/http.h"
#include "base/json.h"
#include "base/random.h"
#include "base/url.h"
#include "cloudsdk/sdk/responses/fuzzy.h"
#include "cloudsdk/sdk/utils/utils.h"
#include "cloudsdk/services/common/common.h"
#include "kube/time.h"

namespace sts {
namespace {

using cloudsdk::services::UnmarshalInto;

constexpr std::chrono::seconds kConnectTimeout{10};
// Passed to the transport as the request's read_timeout.
constexpr std::chrono::seconds kOverallTimeout{30};

// An RFC 3339 text; null or absent leaves the time as it is.
void ReadExpiration(const base::JsonIn& in, void* member, base::JsonReading& at) {
  if (in.is_null()) return;
  if (!in.is_string()) {
    return at.Fail(
        base::Error(base::ErrorKind::kParse,
                    "Expiration: expect a time text, but found " + std::string(in.type_name())));
  }
  const std::string& text = in.string();
  // An empty text is no RFC 3339 time either.
  if (text.empty()) {
    return at.Fail(
        base::Error(base::ErrorKind::kParse, "parsing time \"\" as \"2006-01-02T15:04:05Z07:00\""));
  }
  base::Result<kube::Time> parsed = kube::Time::Parse(text);
  // The member is written only after a successful parse, so a bad text leaves the earlier time in
  // place. The cast below needs member to be a base::SystemTime, which holds for Expiration in the
  // table that names this reader.
  if (!parsed) return at.Fail(parsed.error());
  *static_cast<base::SystemTime*>(member) = parsed->time();
}

}  // namespace

const base::JsonFields<sts::Credentials>& Credentials::Fields() {
  using R = sts::Credentials;
  // Built on the first call and shared from then on; the language makes the initialization of a
  // static local safe between threads.
  static const base::JsonFields<R> table(
      "Credentials", {base::JsonMember("AccessKeyId", &R::AccessKeyId),
                      base::JsonMember("AccessKeySecret", &R::AccessKeySecret),
                      base::JsonReadBy("Expiration", &R::Expiration, ReadExpiration),
                      base::JsonMember("SecurityToken", &R::SecurityToken)});
  return table;
}

const base::JsonFields<sts::AssumedRoleUser>& AssumedRoleUser::Fields() {
  using R = sts::AssumedRoleUser;
  static const base::JsonFields<R> table(
      "AssumedRoleUser",
      {base::JsonMember("Arn", &R::Arn), base::JsonMember("AssumedRoleId", &R::AssumedRoleId)});
  return table;
}

const base::JsonFields<sts::Response>& Response::Fields() {
  using R = sts::Response;
  static const base::JsonFields<R> table("Response",
                                         {base::JsonMember("Credentials", &R::Credentials),
                                          base::JsonMember("AssumedRoleUser", &R::AssumedRoleUser),
                                          base::JsonMember("RequestId", &R::RequestId)});
  return table;
}

const base::JsonFields<sts::ServiceError>& ServiceError::Fields() {
  using R = sts::ServiceError;
  // StatusCode and RawMessage are not part of the reply's JSON, so they are absent here and
  // handleResponse sets them itself.
  static const base::JsonFields<R> table(
      "ServiceError",
      {base::JsonMember("Code", &R::Code), base::JsonMember("Message", &R::Message),
       base::JsonMember("RequestId", &R::RequestId), base::JsonMember("HostId", &R::HostId)});
  return table;
}

// HostId and RawMessage are left out of the text; a caller who needs them reads them from the
// error's detail.
std::string ServiceError::Error() const {
  return "zib: service returned error: StatusCode=" + std::to_string(StatusCode) +
         ", ErrorCode=" + Code + ", ErrorMessage=" + Message + ", RequestId=" + RequestId;
}

base::Result<Response> Client::AssumeRole(const std::string& host, std::uint64_t seconds,
                                          const std::string& account) const {
  base::Result<std::string> url = generateSignedURL(host, seconds, account);
  if (!url) return base::Fail(url.error());
  base::Result<Reply> reply = sendRequest(*url);
  if (!reply) return base::Fail(reply.error());
  return handleResponse(reply->body, reply->status);
}

// Builds the parameter list once and uses it twice: in list order for the URL and in key order for
// the signature. Both must come from the same list, or the service would compute a different
// signature and refuse the request.
base::Result<std::string> Client::generateSignedURL(const std::string& host, std::uint64_t seconds,
                                                    const std::string& account) const {
  // Every value is escaped, the session name, key id and account included,
  // so that none can add a parameter of its own.
  std::vector<std::pair<std::string, std::string>> params = {
      {"SignatureVersion", "1.0"},
      {"Format", "JSON"},
      {"Timestamp", cloudsdk::utils::GetTimeInFormatISO8601()},
      {"RoleArn", RoleArn},
      {"RoleSessionName", SessionName},
      {"AccessKeyId", AccessKeyId},
      {"SignatureMethod", "HMAC-SHA1"},
      {"Version", "2015-04-01"},
  };
  if (account.empty()) {
    params.emplace_back("Action", "AssumeRole");
  } else {
    params.emplace_back("Action", "AssumeRoleWithServiceIdentity");
    params.emplace_back("AssumeRoleFor", account);
  }
  // A fresh nonce for each call makes two otherwise equal requests differ, in their signatures
  // too.
  params.emplace_back("SignatureNonce", base::NewUuid());
  params.emplace_back("DurationSeconds", std::to_string(seconds));

  // The keys are literals from this method that need no escaping, so only the values are escaped.
  std::string query;
  for (const auto& [key, value] : params) {
    if (!query.empty()) query += '&';
    query += key + "=" + base::QueryEscape(value);
  }
  // The signature covers the same pairs, sorted by key and escaped again.
  const std::map<std::string, std::string> sorted(params.begin(), params.end());
  // The map sorts the keys by byte value. The keys above are distinct, so no pair is lost in it.
  std::string canonical;
  for (const auto& [key, value] : sorted) {
    if (!canonical.empty()) canonical += '&';
    canonical += base::QueryEscape(key) + "=" + base::QueryEscape(value);
  }
  // The HMAC key is the secret followed by "&". The signed text is the method, the escaped path
  // "/" and the canonical query escaped as a whole, so a "/" in a value becomes "%2F" and then
  // "%252F". Signature itself is not covered, as it is added afterwards.
  base::Result<std::string> mac =
      base::HmacSha1(AccessKeySecret + "&", "GET&%2F&" + base::QueryEscape(canonical));
  if (!mac) return base::Fail(mac.error());
  // A host that begins with "http" is taken to bring its own scheme.
  const std::string prefix = host.starts_with("http") ? host : "https://" + host;
  // Base64 text can hold "+", "/" and "=", which have their own meaning in a query, hence the
  // escaping.
  return prefix + "?" + query + "&Signature=" + base::QueryEscape(base::Base64Encode(*mac));
}

// Fails only when the transport does. A reply with an error status is still a Reply, and
// handleResponse judges the status.
base::Result<Reply> Client::sendRequest(const std::string& url) const {
  base::HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.connect_timeout = kConnectTimeout;
  request.read_timeout = kOverallTimeout;
  base::Result<base::HttpResponse> response = base::DefaultTransport().Do(request);
  if (!response) return base::Fail(response.error());
  return Reply{std::move(response->body), response->status};
}

base::Result<Response> Client::handleResponse(const std::string& body, int status) const {
  // Only 200 is read as a Response; other statuses, the rest of the 2xx range included, are read
  // as a refusal.
  if (status == 200) {
    Response response;
    if (auto r = UnmarshalInto(body, response, cloudsdk::services::kAnyCaseReplyRules); !r)
      return base::Fail(r.error());
    return response;
  }
  auto error = std::make_shared<ServiceError>();
  error->StatusCode = status;
  error->RawMessage = body;
  // When the body cannot be read as a ServiceError, the caller gets the decoding error and not one
  // of kind kService.
  if (auto r = UnmarshalInto(body, *error, cloudsdk::services::kAnyCaseReplyRules); !r)
    return base::Fail(r.error());
  // The text is made before the call below, because the order in which arguments are evaluated is
  // not fixed and error may already be moved from.
  std::string text = error->Error();
  return base::Fail(base::ErrorKind::kService, std::move(text), std::move(error));
}

}  // namespace sts
