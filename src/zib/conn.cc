// The connection object: building its transport, and the send path that
// every request of the client passes (Conn::Do).
#include "zib/conn.h"

#include <algorithm>
#include <vector>

#include "base/base64.h"
#include "base/clock.h"
#include "base/strconv.h"
#include "base/url.h"
#include "zib/error.h"
#include "zib/limit_reader.h"
#include "zib/md5_body.h"
#include "zib/option.h"

namespace zib {
namespace {

// An error reply's body is read up to this many bytes.
constexpr std::size_t kErrorBodyLimit = 64 * 1024;

bool Secret(std::string_view name) {
  return name == "Authorization" || name == "Proxy-Authorization" || name == "X-Zib-Security-Token";
}

std::string HeadersForLog(const Header& header) {
  std::string out;
  for (const auto& [name, values] : header) {
    std::string joined;
    for (const std::string& value : values) joined += (joined.empty() ? "" : " ") + value;
    out += "\t" + name + ":" + (Secret(name) ? std::string(kLogMask) : joined);
  }
  return out;
}

// Names are brought to canonical form so that lookups such as "X-Zib-Request-Id" work whatever
// case the server used. Repeated headers gather under one key in arrival order: "x-a: 1" and "X-A:
// 2" give "X-A" with 1 and 2.
Header HeaderOf(const base::HttpResponse& response) {
  Header header;
  for (const base::HttpHeader& h : response.headers) {
    header[base::CanonicalHeaderKey(h.name)].push_back(h.value);
  }
  return header;
}

std::string StatusLine(const base::HttpResponse& response) {
  return std::to_string(response.status) + " " + response.reason;
}

// The request's headers as they go on the wire: "Host" names the URL's host
// and the transport writes the length itself; the proxy's credentials go to
// the proxy only, from the transport's settings.
std::vector<base::HttpHeader> WireHeaders(const Header& header) {
  std::vector<base::HttpHeader> wire;
  for (const auto& [name, values] : header) {
    if (name == "Host" || name == "Content-Length" || name == "Proxy-Authorization") continue;
    for (const std::string& value : values) wire.push_back({name, value});
  }
  return wire;
}

// Reads at most limit bytes of the body.
base::Result<std::string> ReadBounded(base::ByteSource& body, std::size_t limit) {
  std::string data;
  std::vector<char> buffer(16 * 1024);
  while (data.size() < limit) {
    // The last read shrinks to what is left: with a limit of 40 KiB, full reads ask for 16, 16 and
    // then 8 KiB.
    std::size_t want = std::min(buffer.size(), limit - data.size());
    base::Result<std::size_t> n = body.Read(std::span<char>(buffer.data(), want));
    if (!n) return base::Fail(n.error());
    if (*n == 0) break;
    data.append(buffer.data(), *n);
  }
  return data;
}

}  // namespace

base::Result<base::ConnectionSettings> newTransportSettings(const Config& config) {
  const HTTPTimeout& timeout = config.HTTPTimeout;
  base::ConnectionSettings settings;
  settings.connect_timeout = timeout.ConnectTimeout;
  settings.io_timeout = timeout.ReadWriteTimeout;
  // The answer after the request is bounded by the header time-out and by
  // the long read deadline that the last write set, whichever ends first.
  settings.header_timeout = std::min(timeout.HeaderTimeout, timeout.LongTimeout);
  settings.max_idle_conns = config.HTTPMaxConns.MaxIdleConns;
  settings.max_idle_conns_per_host = config.HTTPMaxConns.MaxIdleConnsPerHost;
  settings.idle_conn_timeout = timeout.IdleConnTimeout;
  settings.local_address = config.LocalAddr;
  if (config.IsUseProxy) {
    if (base::Result<std::string> host = ParseURLHost(config.ProxyHost); !host) {
      return base::Fail(host.error());
    }
    std::string proxy = config.ProxyHost;
    if (config.IsAuthProxy) {
      // Escaping keeps an "@" or ":" inside the name or password from being read as a separator.
      // With an "http" scheme, "://" is found at 4, so user "bob" with password "a@b" goes in as
      // "bob:a%40b@" at 7; with no scheme it goes in at 0.
      std::string user = base::QueryEscape(config.ProxyUser);
      if (!config.ProxyPassword.empty()) user += ":" + base::QueryEscape(config.ProxyPassword);
      size_t authority = proxy.find("://");
      authority = authority == std::string::npos ? 0 : authority + 3;
      proxy.insert(authority, user + "@");
    }
    settings.proxy = proxy;
  }
  return settings;
}

base::Result<void> Conn::init(std::shared_ptr<Config> conf, const zib::urlMaker& maker,
                              std::shared_ptr<base::StreamTransport> transport) {
  // A caller's transport is used as it is: the Config's time-outs, idle limits, local address and
  // proxy are not applied to it. When the settings fail, the members of the Conn are still
  // untouched.
  if (!transport) {
    base::Result<base::ConnectionSettings> settings = newTransportSettings(*conf);
    if (!settings) return base::Fail(settings.error());
    transport = base::NewStreamTransport(*settings);
  }
  config = std::move(conf);
  url = maker;
  client = std::move(transport);
  return {};
}

// The header is tested first because handleResponse stores 0 for a missing checksum as well as for
// a real 0; without that test a reply with no checksum could count as a mismatch.
base::Result<void> checkCRC(const Response& resp, const std::string& operation) {
  if (HeaderGet(resp.Headers, "X-Zib-Hash-Crc64ecma").empty() || resp.ServerCRC == resp.ClientCRC) {
    return {};
  }
  return base::Fail(MakeCRCCheckError(resp.ClientCRC, resp.ServerCRC, operation,
                                      HeaderGet(resp.Headers, "X-Zib-Request-Id")));
}

// The same params are rendered twice: complete and escaped for the URL, unescaped and reduced to
// the signed keys for the signature. With "acl" (no value) and "prefix" set to "a/b", the query is
// "acl&prefix=a%2Fb" while the sub-resource is just "acl".
DoResult Conn::Do(const std::string& method, const std::string& bucketName,
                  const std::string& objectName, const ParamMap& params,
                  const std::map<std::string, std::string>& headers, base::ByteSource* data,
                  std::uint64_t initCRC, ProgressListener* listener) const {
  std::string urlParams = getURLParams(params);
  std::string subResource = getSubResource(params);
  RequestURL uri = url.getURL(bucketName, objectName, urlParams);
  std::string resource = url.getResource(bucketName, objectName, subResource);
  return doRequest(method, uri, resource, headers, data, initCRC, listener);
}

// Each step wraps the reader before it and moves source to the new outermost one, so a read by the
// transport runs through the limiter, the tee, then the MD5 copy or the caller's source. The
// requestBody owns the layers because they refer to one another without owning.
base::Result<std::shared_ptr<requestBody>> Conn::handleBody(Request& req, base::ByteSource* body,
                                                            std::uint64_t initCRC,
                                                            ProgressListener* listener,
                                                            readerTracker& tracker) const {
  auto prepared = std::make_shared<requestBody>();
  // A source of unknown size gives ContentLength 0 but length -1, which has it sent in chunks; a
  // known empty one gives 0 for both.
  std::optional<std::int64_t> known = body != nullptr ? body->Remaining() : std::nullopt;
  req.ContentLength = known.value_or(0);
  HeaderSet(req.Header, "Content-Length", std::to_string(req.ContentLength));
  prepared->length = known.value_or(-1);
  prepared->source = body;
  if (body == nullptr) return prepared;

  if (config->IsEnableMD5) {
    // The digest has to be in a header before the body is sent, so the body is read here and its
    // copy is sent in its place.
    base::Result<md5Body> md5 = calcMD5(*body, req.ContentLength, config->MD5Threshold);
    if (!md5) return base::Fail(md5.error());
    prepared->md5Copy = std::move(md5->source);
    prepared->source = prepared->md5Copy.get();
    HeaderSet(req.Header, "Content-MD5", md5->md5);
  }
  if (config->IsEnableCRC) {
    prepared->crc = std::make_unique<digest>(NewCRC(initCRC));
    prepared->tee =
        TeeReader(*prepared->source, prepared->crc.get(), req.ContentLength, listener, &tracker);
    prepared->source = prepared->tee.get();
  }
  // Only a sending method with a known length above 0 is throttled; a body of unknown length has
  // ContentLength 0 here and gets no limiter.
  bool sends = req.Method != "GET" && req.Method != "DELETE" && req.Method != "HEAD";
  if (config->UploadLimitSpeed != 0 && config->UploadLimiter && sends && req.ContentLength > 0) {
    prepared->limiter =
        std::make_unique<LimitSpeedReader>(*prepared->source, config->UploadLimiter);
    prepared->source = prepared->limiter.get();
  }
  return prepared;
}

// The order matters: the body first, as it may add Content-MD5, then the other headers, then the
// signature over them, then the sending. A failure up to the signature returns before the started
// event, so no transfer event is published for it here.
DoResult Conn::doRequest(const std::string& method, const RequestURL& uri,
                         const std::string& canonicalizedResource,
                         const std::map<std::string, std::string>& headers, base::ByteSource* data,
                         std::uint64_t initCRC, ProgressListener* listener) const {
  Request req;
  req.Method = base::ToUpperAscii(method);
  req.URL = uri;

  readerTracker tracker;
  base::Result<std::shared_ptr<requestBody>> body =
      handleBody(req, data, initCRC, listener, tracker);
  if (!body) return {std::nullopt, body.error()};
  req.Body = (*body)->source;

  if (config->IsAuthProxy) {
    HeaderSet(req.Header, "Proxy-Authorization",
              "Basic " + base::Base64Encode(config->ProxyUser + ":" + config->ProxyPassword));
  }
  HeaderSet(req.Header, "Date", base::FormatHttpDate(base::CurrentClock().Now()));
  HeaderSet(req.Header, "Host", config->Endpoint);
  HeaderSet(req.Header, "User-Agent", config->UserAgent);
  std::shared_ptr<Credentials> credentials = config->GetCredentials();
  if (std::string token = credentials->GetSecurityToken(); !token.empty()) {
    HeaderSet(req.Header, "X-Zib-Security-Token", token);
  }
  // The caller's headers come after the standard ones but before signing, as a Content-Type or
  // "x-zib-" header added later would not be covered by the signature.
  for (const auto& [name, value] : headers) HeaderSet(req.Header, name, value);
  if (base::Result<void> signed_ = signHeader(req, canonicalizedResource); !signed_) {
    return {std::nullopt, signed_.error()};
  }

  publishProgress(listener, newProgressEvent(TransferStartedEvent, 0, req.ContentLength, 0));
  if (config->LogLevel >= LogDebug) LoggerHTTPReq(req);

  base::StreamRequest wire;
  wire.method = req.Method;
  wire.url = req.URL.String();
  wire.headers = WireHeaders(req.Header);
  wire.body = req.Body;
  wire.body_length = (*body)->length;
  base::Result<std::unique_ptr<base::HttpStream>> reply = client->Open(wire);
  if (!reply) {
    publishProgress(listener, newProgressEvent(TransferFailedEvent, tracker.completedBytes,
                                               req.ContentLength, 0));
    config->WriteLog(LogDebug, "[Resp:%p]http error:%s\n", static_cast<const void*>(&req),
                     reply.error().message());
    return {std::nullopt, reply.error()};
  }
  if (config->LogLevel >= LogDebug) LoggerHTTPResp(req, (*reply)->head());
  // Published once the reply's head is in, whatever its status: a 404 also gets a completed event,
  // and a download's body has yet to be read by the caller.
  publishProgress(listener, newProgressEvent(TransferCompletedEvent, tracker.completedBytes,
                                             req.ContentLength, 0));
  DoResult result = handleResponse(std::move(*reply), (*body)->crc.get());
  // The Response takes a share of the request's readers, so they are not destroyed when this
  // method returns while the reply's body is still open.
  if (result.response && result.response->Body) result.response->RequestState = *body;
  return result;
}

// A 2xx reply hands the live stream to the caller, and a 3xx does so together with an error. For
// other statuses the body is read here and the result carries both a response and an error, unless
// that read fails, which leaves the error alone.
DoResult Conn::handleResponse(std::unique_ptr<base::HttpStream> resp,
                              const zib::digest* crc) const {
  const base::HttpResponse& head = resp->head();
  int status = head.status;
  std::string statusLine = StatusLine(head);  // the head goes with the stream
  Response response;
  response.StatusCode = status;
  response.Headers = HeaderOf(head);
  std::string requestID = HeaderGet(response.Headers, "X-Zib-Request-Id");

  if (status >= 300 && status <= 399) {
    // A 301 reads "zib: service returned 301,301 Moved Permanently", as the status line repeats
    // the number.
    std::string text = "zib: service returned " + std::to_string(status) + "," + statusLine;
    response.Body = std::move(resp);
    return {std::move(response), base::Error(base::ErrorKind::kService, text)};
  }
  if (status < 200 || status > 299) {
    base::Result<std::string> data = ReadBounded(*resp, kErrorBodyLimit);
    if (!data) return {std::nullopt, data.error()};
    // head refers into the stream and must not be used from here on; status, statusLine and
    // requestID were copied beforehand.
    resp.reset();
    base::Error error(base::ErrorKind::kService, "");
    if (data->empty()) {
      ServiceError detail;
      detail.StatusCode = status;
      detail.RequestID = requestID;
      error = MakeServiceError(std::move(detail));
    } else if (base::Result<ServiceError> parsed = serviceErrFromXML(*data, status, requestID)) {
      error = MakeServiceError(std::move(*parsed));
    } else {
      error = base::Error(base::ErrorKind::kService,
                          "zib: service returned invalid response body, status = " + statusLine +
                              ", RequestId = " + requestID);
    }
    // The bytes already read become the new body, so the caller can still read them; the move
    // comes last, after the parse has used them.
    response.Body = std::make_unique<base::StringSource>(std::move(*data));
    return {std::move(response), std::move(error)};
  }
  if (config->IsEnableCRC && crc != nullptr) response.ClientCRC = crc->Sum64();
  base::Result<std::uint64_t> server =
      base::ParseUint(HeaderGet(response.Headers, "X-Zib-Hash-Crc64ecma"));
  // A missing or unparsable checksum is stored as 0.
  response.ServerCRC = server.value_or(0);
  response.Body = std::move(resp);
  return {std::move(response), std::nullopt};
}

// The address of req ties the entries of one request together, as the signing and reply entries
// print the same one. The text is passed as an argument and not as the format, because a query
// such as "prefix=a%2Fb" holds a "%".
void Conn::LoggerHTTPReq(const Request& req) const {
  std::string text = "[Req:" + fmt::sprintf("%p", static_cast<const void*>(&req)) +
                     "]Method:" + req.Method + "\tHost:" + req.URL.Host + "\tPath:" + req.URL.Path +
                     "\tQuery:" + req.URL.RawQuery + "\tHeader info:" + HeadersForLog(req.Header);
  config->WriteLog(LogDebug, "%s\n", text);
}

void Conn::LoggerHTTPResp(const Request& req, const base::HttpResponse& resp) const {
  std::string text = "[Resp:" + fmt::sprintf("%p", static_cast<const void*>(&req)) +
                     "]StatusCode:" + std::to_string(resp.status) +
                     "\tHeader info:" + HeadersForLog(HeaderOf(resp));
  config->WriteLog(LogDebug, "%s\n", text);
}

}  // namespace zib
