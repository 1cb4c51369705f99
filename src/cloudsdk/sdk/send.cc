// The cloud-API client's send path: host, scheme and signature, time-outs,
// proxy and TLS, one attempt with its trace and log line, the attempts under
// the Config's retry policy, and the reply.
#include <fmt/printf.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/clock.h"
#include "base/retry.h"
#include "cloudsdk/sdk/client.h"
#include "cloudsdk/sdk/endpoints/mapping.h"
#include "cloudsdk/sdk/endpoints/resolver.h"
#include "cloudsdk/sdk/errors/errors.h"
#include "cloudsdk/sdk/mask.h"
#include "cloudsdk/sdk/requests/params.h"
#include "cloudsdk/sdk/url.h"
#include "cloudsdk/sdk/utils/debug.h"

namespace cloudsdk::sdk {
namespace {

using std::chrono::milliseconds;

// Gives an empty text on failure. The zero-filled buffer and the length one short of its size keep
// the name terminated even if the system cuts it.
std::string HostName() {
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// An empty method is no token. The cast matters because isalnum is undefined for negative char
// values.
bool IsToken(std::string_view method) {
  return !method.empty() && std::all_of(method.begin(), method.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

// The name sent in the Host header: the request's own "Host" header, else the URL's.
std::string SentHost(const base::HttpRequest& request, const UrlParts& url) {
  // The name is compared with its case, so "host" does not count.
  for (const base::HttpHeader& h : request.headers) {
    if (h.name == "Host") return h.value;
  }
  return url.host;
}

// Builds one array per name, so repeated headers are all kept: two Accept headers give
// {"Accept":["a","b"]}. Values are masked before they enter the object.
std::string HeadersJson(const std::vector<base::HttpHeader>& headers) {
  nlohmann::json object = nlohmann::json::object();
  for (const base::HttpHeader& h : headers) {
    object[h.name].push_back(MaskedHeaderValue(h.name, h.value));
  }
  // The replace handler substitutes invalid UTF-8; the default one would throw on a header with
  // such bytes.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<base::HttpHeader> CanonicalHeaders(const std::vector<base::HttpHeader>& headers) {
  std::vector<base::HttpHeader> canonical;
  for (const base::HttpHeader& h : headers) {
    canonical.push_back({responses::CanonicalHeaderKey(h.name), h.value});
  }
  return canonical;
}

// Rounds up, so a positive time-out below one millisecond does not become 0: 1500 microseconds
// give 2 ms. Zero and negative durations give 0.
milliseconds AtLeastOneMs(Duration d) {
  return d > Duration::zero() ? std::chrono::ceil<milliseconds>(d) : milliseconds(0);
}

// The failure of the last of `attempts` attempts, with advice by its kind.
base::Error TimeoutError(const base::Error& cause, int attempts) {
  const std::string times = std::to_string(attempts);
  // The count is passed twice because the message template is given two arguments.
  std::string message = fmt::sprintf(std::string(errors::TimeoutErrorMessage), times, times);
  message += cause.kind() == base::ErrorKind::kTimeout
                 ? " Read timeout. Please set a valid ReadTimeout."
                 : " Connect timeout. Please set a valid ConnectTimeout.";
  return errors::NewClientError(errors::TimeoutErrorCode, message, cause);
}

}  // namespace

// The first source that has a host wins: the request's domain, the client's Domain, the endpoint
// map for region and product, then either the endpoint rules or the resolver. The rules apply when
// EndpointType is set and the product is not "Sts".
base::Result<std::string> Client::chooseHost(requests::ZotRequest& request,
                                             const std::string& region) {
  if (std::string domain = request.GetDomain(); !domain.empty()) return domain;
  if (!Domain.empty()) return Domain;
  const std::string product = request.GetProduct();
  if (std::string mapped = endpoints::GetEndpointFromMap(region, product); !mapped.empty()) {
    return mapped;
  }
  if (!EndpointType.empty() && product != "Sts") {
    // EndpointMap counts only for an empty or "public" Network. A missing or empty entry falls
    // through to the rules.
    if (Network.empty() || Network == "public") {
      if (auto it = EndpointMap.find(region); it != EndpointMap.end() && !it->second.empty()) {
        return it->second;
      }
    }
    return GetEndpointRules(region, product);
  }
  endpoints::ResolveParam param{
      .Domain = request.GetDomain(),
      .Product = product,
      .RegionId = region,
      .LocationProduct = request.GetLocationServiceCode(),
      .LocationEndpointType = request.GetLocationEndpointType(),
      .CommonApi = [this](const std::shared_ptr<requests::CommonRequest>& common)
          -> base::Result<std::shared_ptr<responses::CommonResponse>> {
        // The lookup is itself sent through this client, so it passes through DoActionWithSigner
        // and chooseHost again, and its failure becomes the resolver's error.
        CommonResult result = ProcessCommonRequest(common);
        if (!result.err) return base::Fail(result.err.error());
        return result.response;
      }};
  return endpoints::Resolve(param);
}

base::Result<base::HttpRequest> Client::buildRequestWithSigner(
    requests::ZotRequest& request, std::shared_ptr<signers::Signer> signer) {
  // Set before buildHttpRequest, which signs the request and then copies its headers.
  request.GetHeaders()["x-sdk-core-version"] = std::string(Version);
  const std::string region = request.GetRegionId().empty() ? regionId_ : request.GetRegionId();
  base::Result<std::string> host = chooseHost(request, region);
  if (!host) return base::Fail(host.error());
  // The chosen host is written back into the request, where BuildUrl takes it from. When a retry
  // builds again, chooseHost finds it at its first step and does not resolve anew.
  request.SetDomain(*host);
  if (request.GetScheme().empty()) request.SetScheme(config_->Scheme);
  // Parameters must be in the request before it is signed and its URL is built.
  if (base::Result<void> params = requests::InitParams(request); !params) {
    return base::Fail(params.error());
  }
  // A signer given for this call wins over the client's own.
  if (!signer) signer = signer_;
  base::Result<base::HttpRequest> httpRequest = buildHttpRequest(request, *signer, region);
  if (!httpRequest) return httpRequest;
  // Added to the built HTTP request after signing. The request object's own headers are left
  // alone, so a retry does not pick up an earlier text. An existing "User-Agent" is overwritten to
  // avoid sending two.
  std::string userAgent =
      DefaultUserAgent + getSendUserAgent(config_->UserAgent, userAgent_, request.GetUserAgent());
  auto& headers = httpRequest->headers;
  auto existing = std::find_if(headers.begin(), headers.end(),
                               [](const base::HttpHeader& h) { return h.name == "User-Agent"; });
  if (existing != headers.end()) {
    existing->value = std::move(userAgent);
  } else {
    headers.push_back({"User-Agent", std::move(userAgent)});
  }
  return httpRequest;
}

base::Result<base::HttpRequest> Client::buildHttpRequest(requests::ZotRequest& request,
                                                         signers::Signer& signer,
                                                         const std::string& regionId) {
  // Signing comes first: whatever it stores in the request must be there before the URL, body and
  // headers are copied out below.
  if (base::Result<void> sign = auth::Sign(request, signer, regionId); !sign) {
    return base::Fail(sign.error());
  }
  base::HttpRequest httpRequest;
  httpRequest.method = request.GetMethod();
  if (!IsToken(httpRequest.method)) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "net/http: invalid method \"" + httpRequest.method + "\"");
  }
  httpRequest.url = RemoveEmptyPort(request.BuildUrl());
  // Parsed only to reject a malformed URL here; prepareAttempt parses it again for its parts.
  if (base::Result<UrlParts> url = ParseUrl(httpRequest.url); !url) return base::Fail(url.error());
  httpRequest.body = request.GetBodyReader().value_or("");
  for (const auto& [name, value] : request.GetHeaders())
    httpRequest.headers.push_back({name, value});
  return httpRequest;
}

// Zero means unset at each level. The read time-out falls back from the request to the client, the
// HTTP client, the limit for the product and action, and the default. The connect time-out skips
// the HTTP client and the limit. With only the HTTP client set to 5 s, read is 5 s and connect is
// the default.
Client::Timeouts Client::getTimeout(const requests::ZotRequest& request) const {
  Timeouts timeouts{request.GetReadTimeout(), request.GetConnectTimeout()};
  if (timeouts.read == Duration::zero()) timeouts.read = readTimeout_;
  if (timeouts.read == Duration::zero()) timeouts.read = httpClient_->Timeout;
  if (timeouts.read == Duration::zero()) {
    timeouts.read = getAPIMaxTimeout(request.GetProduct(), request.GetActionName())
                        .value_or(defaultReadTimeout);
  }
  if (timeouts.connect == Duration::zero()) timeouts.connect = connectTimeout_;
  if (timeouts.connect == Duration::zero()) timeouts.connect = defaultConnectTimeout;
  return timeouts;
}

// Must run before an attempt is sent: it stores the read time-out that prepareAttempt reads back,
// and it creates the transport that sendAttempt dereferences.
Client::Timeouts Client::setTimeout(const requests::ZotRequest& request) {
  Timeouts timeouts = getTimeout(request);
  httpClient_->Timeout = timeouts.read;
  if (!httpClient_->Transport) httpClient_->Transport = std::make_shared<StandardTransport>();
  return timeouts;
}

bool Client::getHTTPSInsecure(const requests::ZotRequest& request) const {
  return request.GetHTTPSInsecure().value_or(isInsecure_);
}

base::Result<void> Client::BuildRequestWithSigner(requests::ZotRequest& request,
                                                  std::shared_ptr<signers::Signer> signer) {
  // The built HTTP request is dropped. What remains is its effect on the request: host, scheme,
  // parameters and signature.
  base::Result<base::HttpRequest> built = buildRequestWithSigner(request, std::move(signer));
  if (!built) return base::Fail(built.error());
  return {};
}

base::Result<void> Client::DoAction(requests::ZotRequest& request,
                                    responses::ZotResponse& response) {
  return DoActionWithSigner(request, response, nullptr);
}

// Builds, signs and configures one attempt. DoActionWithSigner calls it again before each retry,
// so it must not depend on the result of an earlier call.
base::Result<Client::Outgoing> Client::prepareAttempt(
    requests::ZotRequest& request, const std::shared_ptr<signers::Signer>& signer) {
  base::Result<base::HttpRequest> http = buildRequestWithSigner(request, signer);
  if (!http) return base::Fail(http.error());
  const Timeouts timeouts = setTimeout(request);
  base::Result<UrlParts> url = ParseUrl(http->url);
  if (!url) return base::Fail(url.error());
  base::Result<std::optional<std::string>> proxy = getHttpProxy(url->scheme);
  if (!proxy) return base::Fail(proxy.error());
  const std::vector<std::string> noProxy = getNoProxy(url->scheme);
  // The whole host name must equal an entry; a domain suffix does not match. A "Host" header of
  // the request is compared in place of the URL's host.
  const bool listed =
      std::find(noProxy.begin(), noProxy.end(), SentHost(*http, *url)) != noProxy.end();
  http->read_timeout = AtLeastOneMs(httpClient_->Timeout);
  // Another kind of transport receives only the read time-out; its connect time-out, TLS check and
  // proxy are its own concern.
  if (auto* standard = dynamic_cast<StandardTransport*>(httpClient_->Transport.get())) {
    http->connect_timeout = AtLeastOneMs(timeouts.connect);
    http->verify_tls = !getHTTPSInsecure(request);
    // A listed host gets no proxy. Otherwise the value from getHttpProxy wins, even when it is an
    // empty text, and the transport's Proxy serves only when there is none.
    http->proxy = listed ? "" : proxy->value_or(standard->Proxy);
  }
  return Outgoing{std::move(*http), std::move(*url)};
}

// Sends once and fills the log fields on the way. The request fields are set before the send, so a
// failed attempt still logs them; the status and reply headers are set only when a reply came.
base::Result<base::HttpResponse> Client::sendAttempt(const Outgoing& outgoing, LogFields& fields,
                                                     int retry) {
  const utils::Debug& debug = utils::SdkDebug();
  const base::HttpRequest& http = outgoing.http;
  const UrlParts& url = outgoing.url;
  const std::string host = SentHost(http, url);
  const std::string uri = MaskQuery(url.path + (url.rawQuery.empty() ? "" : "?" + url.rawQuery));
  fields["{host}"] = host;
  fields["{method}"] = http.method;
  fields["{uri}"] = uri;
  fields["{pid}"] = std::to_string(getpid());
  fields["{version}"] = "1.1";
  fields["{hostname}"] = HostName();
  fields["{req_headers}"] = HeadersJson(http.headers);
  fields["{target}"] = MaskQuery(url.path + url.rawQuery);
  debug("> %s %s %s", http.method, uri, "HTTP/1.1");
  debug("> Host: %s", host);
  for (const base::HttpHeader& h : http.headers) {
    debug("> %s: %s", h.name, MaskedHeaderValue(h.name, h.value));
  }
  debug(">");
  debug(" Retry Times: %d.", retry);

  // Local time is for the reader of the log; the cost uses the steady clock, which a change of the
  // system time does not disturb.
  fields["{start_time}"] = LocalTimeText();
  const auto start = base::CurrentClock().Steady();
  base::Result<base::HttpResponse> result = httpClient_->Transport->Do(http);
  fields["{cost}"] = DurationText(base::CurrentClock().Steady() - start);
  if (result) {
    // Reply names are brought to canonical form before logging, so spellings that differ only in
    // case fall under one key.
    std::vector<base::HttpHeader> headers = CanonicalHeaders(result->headers);
    fields["{code}"] = std::to_string(result->status);
    fields["{res_headers}"] = HeadersJson(headers);
    debug("< %s %s", "HTTP/1.1", std::to_string(result->status) + " " + result->reason);
    for (const base::HttpHeader& h : headers) {
      debug("< %s: %s", h.name, MaskedHeaderValue(h.name, h.value));
    }
  }
  debug("<");
  if (!result) debug(" Error: %s.", result.error().message());
  return result;
}

// Sends with retries and fills the response. A log line is printed per attempt: the loop prints
// the line of an attempt that is followed by another, and finish prints the last one, also for
// errors found before sending.
base::Result<void> Client::DoActionWithSigner(requests::ZotRequest& request,
                                              responses::ZotResponse& response,
                                              std::shared_ptr<signers::Signer> signer) {
  LogFields fields = initLogMsg();
  auto finish = [&](base::Result<void> result) {
    printLog(fields, result ? nullptr : &result.error());
    return result;
  };
  // Tested before anything else, because the steps below dereference the configuration, the HTTP
  // client and the signer.
  if (!config_ || !httpClient_ || (!signer && !signer_)) {
    return finish(base::Fail(
        errors::NewClientError(errors::DefaultClientErrorCode,
                               "The client is not initialised, call an InitWith function "
                               "first")));
  }
  base::Result<Outgoing> outgoing = prepareAttempt(request, signer);
  if (!outgoing) return finish(base::Fail(outgoing.error()));
  // Reached only once the request was built, so a build error is reported ahead of a negative
  // MaxRetryTime.
  const std::optional<base::RetryPolicy> policy = SendRetryPolicy(*config_);
  if (!policy) {
    return finish(base::Fail(errors::NewClientError(
        errors::DefaultClientErrorCode, "MaxRetryTime is negative, no attempt was made")));
  }

  const bool autoRetry = config_->AutoRetry;
  std::optional<base::HttpResponse> reply;
  std::optional<base::Error> failure;       // ends the send
  std::optional<base::Error> attemptError;  // of an attempt that is tried again
  base::Retry(*policy, [&](int retry) {
    if (retry > 0) {
      // Logs the previous attempt before its fields are reset. The error is null when that attempt
      // got a reply with status 500 or above.
      printLog(fields, attemptError ? &*attemptError : nullptr);
      fields = initLogMsg();
    }
    attemptError.reset();
    // Drops the reply of the earlier attempt, so a later failure cannot leave it behind as the
    // result.
    reply.reset();
    // retry counts from 0, so with a limit of 3 the last attempt has retry 2.
    const bool last = retry + 1 == policy->limit;
    base::Result<base::HttpResponse> result = sendAttempt(*outgoing, fields, retry);
    if (result) {
      reply = std::move(*result);
    } else if (!autoRetry) {
      failure = result.error();
    } else if (result.error().kind() == base::ErrorKind::kInvalidArgument) {
      // Refused before sending (a header that would split): no attempt does better.
      failure = result.error();
    } else if (last) {
      // retry + 1 is the number of attempts made: a failure at retry 2 is reported as 3.
      failure = TimeoutError(result.error(), retry + 1);
    } else if (result.error().kind() == base::ErrorKind::kTls) {
      failure = result.error();  // an unknown authority stays unknown
    } else {
      // Kept only for the log line; the loop goes on.
      attemptError = result.error();
    }
    // With automatic retry a 503 is tried again while a 404 ends the loop. On the last attempt a
    // 503 is kept too, and Unmarshal turns it into a ServerError.
    if (failure || !autoRetry || (reply && reply->status < 500) || last) return base::Step::kDone;
    // Each attempt carries a fresh signature.
    outgoing = prepareAttempt(request, signer);
    // A failed rebuild ends the send, and its error takes precedence over the reply already held.
    if (!outgoing) failure = outgoing.error();
    return failure ? base::Step::kDone : base::Step::kRetry;
  });
  if (failure) return finish(base::Fail(*failure));

  // reply is set here: an attempt that ends the loop without a failure has stored one.
  base::Result<void> parsed =
      responses::Unmarshal(response, std::move(*reply), request.GetAcceptFormat());
  // Masked once for both the log field and the debug output. The text is available even if
  // decoding failed, since the response stores it first.
  std::string body = MaskBody(response.GetHttpContentString());
  fields["{res_body}"] = body;
  utils::SdkDebug()("%s", body);
  // Only a ServerError is wrapped, with the signed text as context; decoding errors pass through
  // unchanged.
  if (!parsed && parsed.error().detail<errors::ServerError>() != nullptr) {
    return finish(base::Fail(
        errors::WrapServerError(parsed.error(), {{"StringToSign", request.GetStringToSign()}})));
  }
  return finish(parsed);
}

CommonResult Client::ProcessCommonRequest(const std::shared_ptr<requests::CommonRequest>& request) {
  return ProcessCommonRequestWithSigner(request, nullptr);
}

CommonResult Client::ProcessCommonRequestWithSigner(
    const std::shared_ptr<requests::CommonRequest>& request,
    std::shared_ptr<signers::Signer> signer) {
  request->TransToZotRequest();
  // The response exists before the send, so callers get a non-null pointer even with an error; its
  // status stays 0 if no reply was parsed.
  CommonResult result{responses::NewCommonResponse(), {}};
  result.err = DoActionWithSigner(*request, *result.response, std::move(signer));
  return result;
}

}  // namespace cloudsdk::sdk
