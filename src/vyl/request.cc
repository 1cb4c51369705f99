/*
 * Completes, signs and sends the service's HTTP requests and turns replies other than 200 into
 * errors. Requests for a LogProject run in a retry loop with growing waits, while those for a
 * Client are sent once. Both ways check the caller's header, add the common headers and the body
 * digest, sign the result and only then add the authorization. They work on the caller's Header in
 * place, so it holds the added entries afterwards. The project way also keeps its base URL, client
 * and timeout in the project between calls.
 */
#include "vyl/request.h"

#include <glog/logging.h>

#include <chrono>

#include "base/digest.h"
#include "base/json.h"
#include "base/url.h"
#include "vyl/errors.h"
#include "vyl/record.h"

namespace vyl {

const char* const kDefaultUserAgent = "vyl-cpp-sdk-v-0.1.0";

namespace {

constexpr const char* kMasked = "******";

// Compares the names one by one through SameKey, because callers may spell a header in any letter
// case.
bool HasHeaderIgnoringCase(const Header& header, std::string_view name) {
  for (const auto& entry : header) {
    if (SameKey(entry.first, name)) return true;
  }
  return false;
}

// The host part of a URL ("http://p.host:80/x" gives "p.host:80").
std::string UrlHost(std::string_view url) {
  const size_t scheme = url.find("://");
  // Without a scheme the host is taken from the start of the text, and without a path, query or
  // fragment it runs to the end.
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  return std::string(url.substr(0, url.find_first_of("/?#")));
}

// Must run before signature, which is given this header. Entries of the same name are overwritten,
// so each attempt of a retry loop carries a new date.
void CompleteHeaders(Header& header, const std::string& host, const std::string& userAgent,
                     const std::string& token) {
  header["Host"] = host;
  header["Date"] = nowRFC1123();
  header["x-log-apiversion"] = "0.6.0";
  header["x-log-signaturemethod"] = "hmac-sha1";
  header["User-Agent"] = userAgent.empty() ? kDefaultUserAgent : userAgent;
  if (!token.empty()) header["x-zot-security-token"] = token;
}

// Digests the exact bytes of the body, so the body must not change between this call and the
// sending.
base::Result<void> SetContentMd5(Header& header, const std::string& body) {
  base::Result<std::string> digest = base::Md5(body);
  if (!digest) return base::Fail(digest.error());
  header["Content-MD5"] = base::HexUpper(*digest);
  return {};
}

base::HttpRequest BuildRequest(const std::string& method, const std::string& url,
                               const Header& header, const std::string* body) {
  base::HttpRequest request;
  request.method = method;
  request.url = url;
  for (const auto& [name, value] : header) {
    // Host is not copied into the list, since the URL already carries it; Render takes it from
    // there too.
    if (SameKey(name, "Host")) continue;
    request.headers.push_back({base::CanonicalHeaderKey(name), value});
  }
  // A null body leaves the request's body as constructed; an empty but non-null one still gets a
  // digest and needs a content type in the callers.
  if (body != nullptr) request.body = *body;
  // A caller that names its own Accept-Encoding turns off decompression and handles the encoded
  // body itself.
  request.decompress = !HasHeaderIgnoringCase(header, "Accept-Encoding");
  return request;
}

std::string Render(const base::HttpRequest& request, const std::string& target) {
  std::string text =
      request.method + " " + target + " HTTP/1.1\r\nHost: " + UrlHost(request.url) + "\r\n";
  for (const base::HttpHeader& h : request.headers) {
    // The signature and the security token are replaced by a mask in the log text; the request
    // that is sent keeps the real values.
    const bool secret = SameKey(h.name, "Authorization") || SameKey(h.name, "X-Zot-Security-Token");
    text += h.name + ": " + (secret ? kMasked : h.value) + "\r\n";
  }
  return text + "\r\n" + request.body;
}

void LogRequest(const base::HttpRequest& request, const ParsedUri& uri) {
  // The level is tested before anything is rendered, so the copy of headers and body is made only
  // when it will be logged.
  if (!VLOG_IS_ON(5)) return;
  const std::string target = uri.escapedPath + (uri.hasQuery ? "?" + uri.rawQuery : "");
  LOG(INFO) << "HTTP Request:\n" << Render(request, target);
}

void LogReply(const base::HttpResponse& reply) {
  if (!VLOG_IS_ON(5)) return;
  std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
  for (const base::HttpHeader& h : reply.headers) text += h.name + ": " + h.value + "\r\n";
  LOG(INFO) << "HTTP Response:\n" << text << "\r\n" << reply.body;
}

// Sends a signed request to site (scheme and host) + the URI; any status.
base::Result<base::HttpResponse> Send(const HttpClient& client, const std::string& method,
                                      const std::string& site, const std::string& uri,
                                      const Header& header, const std::string* body) {
  const ParsedUri parsed = *ParseUri(uri);
  const std::string target = parsed.escapedPath + (parsed.hasQuery ? "?" + parsed.rawQuery : "");
  // The target is put together from the parsed URI, with the path in escaped form, and the
  // question mark is added only when there is a query.
  base::HttpRequest wire = BuildRequest(method, site + target, header, body);
  LogRequest(wire, parsed);
  // The request is moved into the client, so it has to be logged before this line.
  base::Result<base::HttpResponse> reply = client.Do(std::move(wire));
  // Other statuses are not logged here; the callers turn them into errors.
  if (reply && reply->status == 200) LogReply(*reply);
  return reply;
}

// Decodes the error document's members over record; false when the body is
// not such a document. Lenient decoding skips members of the wrong type.
bool DecodeErrorDocument(std::string_view body, Error& record, bool lenient) {
  // Strict decoding gives up at the first member of the wrong type and may leave record partly
  // filled, so its result counts only when true is returned. Members that are absent or null leave
  // the values that the caller set beforehand.
  base::Result<base::Json> doc = base::ParseJson(body, base::JsonNumbers::kAsWritten);
  if (!doc) return false;
  // A body of just null counts as an error document without members.
  if (doc->is_null()) return true;
  if (!doc->is_object()) return false;
  struct Member {
    const char* key;
    std::string* text;
  };
  const Member members[] = {{"errorCode", &record.Code},
                            {"errorMessage", &record.Message},
                            {"requestID", &record.RequestID}};
  for (const auto& [key, value] : doc->items()) {
    if (SameKey(key, "httpCode")) {
      if (value.is_null()) continue;
      // The unsigned test is needed because a huge value wraps in the signed conversion:
      // 18446744073709551615 reads as -1 and would pass the first two comparisons. A number with a
      // fraction does not fit either.
      const bool fits = value.is_number_integer() && value.get<std::int64_t>() >= INT32_MIN &&
                        value.get<std::int64_t>() <= INT32_MAX &&
                        !(value.is_number_unsigned() && value.get<std::uint64_t>() > INT32_MAX);
      if (!fits) {
        if (lenient) continue;
        return false;
      }
      // Replaces the reply's HTTP status that the callers put in beforehand, so the document's own
      // code wins.
      record.HTTPCode = static_cast<std::int32_t>(value.get<std::int64_t>());
      continue;
    }
    for (const Member& m : members) {
      if (!SameKey(key, m.key)) continue;
      if (value.is_null()) break;
      if (!value.is_string()) {
        if (lenient) break;
        return false;
      }
      *m.text = value.get<std::string>();
      break;
    }
  }
  return true;
}

// An error that carries a decoded reply proves that the service answered, so it is no transport
// failure whatever its kind.
bool TransportFailure(const base::Error& error) {
  if (error.detail<Error>() != nullptr || error.detail<BadResponseError>() != nullptr) return false;
  switch (error.kind()) {
    case base::ErrorKind::kConnect:
    case base::ErrorKind::kTimeout:
    case base::ErrorKind::kTls:
    case base::ErrorKind::kNetwork:
      return true;
    default:
      return false;
  }
}

// 0 stands for no reply; it lies outside the ranges that WorthRepeating accepts, so such an error
// is not repeated on account of its status.
int ReplyStatus(const base::Error& error) {
  if (const Error* e = error.detail<Error>()) return e->HTTPCode;
  if (const BadResponseError* b = error.detail<BadResponseError>()) return b->HTTPCode;
  return 0;
}

bool WorthRepeating(bool get, const base::Error& error) {
  // After a broken connection it is unknown whether the service acted on the request, so only a
  // GET is repeated. This is decided before the switch for server errors, which therefore has no
  // say over it.
  if (TransportFailure(error)) return get;
  const int status = ReplyStatus(error);
  if (!RetryOnServerErrorEnabled) return false;
  // A GET repeats on the whole 5xx range, other methods on three codes only: 504 repeats a GET but
  // not a POST.
  if (get) return status >= 500 && status <= 599;
  return status == 500 || status == 502 || status == 503;
}

}  // namespace

// Before randomization the waits grow as 500, 750 and 1125 ms and so on, up to 60 seconds each.
// RetryWithCondition replaces the limit of 15 minutes when the caller's budget is not longer.
const base::RetryPolicy& RetryBackOff() {
  static const base::RetryPolicy policy{.interval = std::chrono::milliseconds(500),
                                        .backoff = 1.5,
                                        .max_interval = std::chrono::seconds(60),
                                        .time_limit = std::chrono::minutes(15),
                                        .randomization = 0.5,
                                        .from_attempt_start = true};
  return policy;
}

// Runs condition until it asks for no repeat or the time is up. Its pair holds whether to repeat
// and the error of this attempt; an error without a repeat ends the loop and is returned as it is.
base::Result<void> RetryWithCondition(base::Duration budget, const base::RetryPolicy& backoff,
                                      const Condition& condition) {
  base::RetryPolicy policy = backoff;
  // The shorter limit applies, and it also decides the error. A budget of 90 seconds against 15
  // minutes ends in a timeout error that quotes the last failure; with a budget of 20 minutes the
  // policy's limit comes first and the last failure itself is returned.
  const bool deadlineFirst = backoff.time_limit.count() == 0 || budget <= backoff.time_limit;
  if (deadlineFirst) policy.time_limit = budget;
  policy.stop_at_time_limit = true;
  std::optional<base::Error> last;
  const bool stopped = base::Retry(policy, [&](int) {
    auto [repeat, error] = condition();
    last = std::move(error);
    return repeat ? base::Step::kRetry : base::Step::kDone;
  });
  if (!stopped && deadlineFirst) {
    return base::Fail(base::ErrorKind::kTimeout,
                      "stopped retrying err: " + (last ? last->message() : "<nil>") +
                          ": context deadline exceeded");
  }
  if (last) return base::Fail(*last);
  return {};
}

// Makes one attempt for the retry loop. Failures found before sending are client errors, apart
// from replies, which become an Error or a bad response.
base::Result<base::HttpResponse> realRequest(LogProject& project, const std::string& method,
                                             const std::string& uri, Header& header,
                                             const std::string* body) {
  if (!header.contains("x-log-bodyrawsize")) {
    return base::Fail(NewClientError("Can't find 'x-log-bodyrawsize' header"));
  }
  // A name that is no host label would send the request and token elsewhere.
  if (!ValidProjectName(project.Name)) {
    return base::Fail(NewClientError("invalid project name: " + base::QuoteJson(project.Name)));
  }
  // The base URL is worked out once and kept in the project for later attempts.
  if (project.baseURL.empty()) project.parseEndpoint();
  CompleteHeaders(header, UrlHost(project.baseURL), project.UserAgent, project.SecurityToken);
  if (body != nullptr) {
    if (auto md5 = SetContentMd5(header, *body); !md5)
      return base::Fail(NewClientError(md5.error()));
    if (!header.contains("Content-Type")) {
      return base::Fail(NewClientError("Can't find 'Content-Type' header"));
    }
  }
  base::Result<std::string> signed_ = signature(project.AccessKeySecret, method, uri, header);
  if (!signed_) return base::Fail(NewClientError(signed_.error()));
  // Added after signing, since the signature cannot cover the entry that contains it.
  header["Authorization"] = "VYL " + project.AccessKeyID + ":" + *signed_;
  const std::shared_ptr<HttpClient> client =
      project.httpClient ? project.httpClient : defaultHttpClient();
  base::Result<base::HttpResponse> reply =
      Send(*client, method, project.baseURL, uri, header, body);
  if (!reply || reply->status == 200) return reply;
  Error record;
  record.HTTPCode = reply->status;
  // A body that is no error document, such as a proxy's HTML page, is reported with the whole
  // reply instead of a half-filled record.
  if (!DecodeErrorDocument(reply->body, record, false)) return base::Fail(BadResponse(*reply));
  // The id from the reply's header replaces one read from the document.
  record.RequestID = reply->Header("x-log-requestid");
  return base::Fail(MakeError(std::move(record)));
}

base::Result<base::HttpResponse> request(LogProject& project, const std::string& method,
                                         const std::string& uri, Header& header,
                                         const std::string* body) {
  // A zero timeout marks a project that is not set up yet. The setup replaces its HTTP client too,
  // so a caller's own client is kept only when the timeout is set as well.
  if (project.retryTimeout.count() == 0) {
    project.httpClient = defaultHttpClient();
    project.retryTimeout = defaultRetryTimeout;
    project.parseEndpoint();
  }
  const bool get = method == "GET";
  // The loop passes on errors only, so the reply is handed out through this variable. When the
  // loop succeeds, it holds the reply of the final attempt.
  std::optional<base::Result<base::HttpResponse>> last;
  base::Result<void> loop =
      RetryWithCondition(project.retryTimeout, RetryBackOff(), [&]() -> Condition::result_type {
        last = realRequest(project, method, uri, header, body);
        if (*last) return {false, std::nullopt};
        return {WorthRepeating(get, last->error()), last->error()};
      });
  if (!loop) return base::Fail(loop.error());
  return std::move(*last);
}

// Checks and signs as realRequest does, but makes a single attempt and reports its own failures as
// plain base errors.
base::Result<base::HttpResponse> request(const Client& client, const std::string& project,
                                         const std::string& method, const std::string& uri,
                                         Header& header, const std::string* body) {
  if (!header.contains("x-log-bodyrawsize")) {
    return base::Fail(base::ErrorKind::kInvalidArgument, "Can't find 'x-log-bodyrawsize' header");
  }
  if (!ValidProjectName(project)) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "invalid project name: " + base::QuoteJson(project));
  }
  // An endpoint without a scheme is sent over http. The scheme is cut off because the project name
  // goes in front of the host: project p and endpoint host give p.host.
  bool https = false;
  std::string host = client.Endpoint;
  if (host.starts_with("https://")) {
    https = true;
    host = host.substr(8);
  } else if (host.starts_with("http://")) {
    host = host.substr(7);
  }
  if (!project.empty()) host = project + "." + host;
  // Taken once, so that the token, the secret and the key id of this request come from the same
  // set.
  const Client::Credentials credentials = client.credentials();
  CompleteHeaders(header, host, client.UserAgent, credentials.SecurityToken);
  if (body != nullptr) {
    if (auto md5 = SetContentMd5(header, *body); !md5) return base::Fail(md5.error());
    if (!header.contains("Content-Type")) {
      return base::Fail(base::ErrorKind::kInvalidArgument, "Can't find 'Content-Type' header");
    }
  }
  base::Result<std::string> signed_ = signature(credentials.AccessKeySecret, method, uri, header);
  if (!signed_) return base::Fail(signed_.error());
  header["Authorization"] = "VYL " + credentials.AccessKeyID + ":" + *signed_;
  // GlobalForceUsingHTTP overrides an https endpoint.
  const std::string scheme = https && !GlobalForceUsingHTTP ? "https://" : "http://";
  base::Result<base::HttpResponse> reply =
      Send(*defaultHttpClient(), method, scheme + host, uri, header, body);
  if (!reply || reply->status == 200) return reply;
  Error record;
  record.HTTPCode = reply->status;
  // The result is ignored on purpose: if the body cannot be read, the error still carries the HTTP
  // status and the request id.
  DecodeErrorDocument(reply->body, record, true);
  record.RequestID = reply->Header("x-log-requestid");
  return base::Fail(MakeError(std::move(record)));
}

base::Result<std::string> PathName(std::string_view name) {
  // Both names consist of characters that escaping leaves alone, and in a path they mean the
  // current and the parent level, so the request would address something else.
  if (name == "." || name == "..") {
    return base::Fail(NewClientError("invalid name in a path: " + base::QuoteJson(name)));
  }
  return base::PathSegmentEscape(name);
}

}  // namespace vyl
