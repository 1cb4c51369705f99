// The connection object of a client: it addresses, signs and sends every
// request of the object storage through one streaming HTTP transport, whose
// pool of connections all of the client's threads share.
//
// A Conn is set up by New and then only read; any number of threads may send
// through it at once, each request keeping its own state. Its transport and
// send path are in conn.cc, its signing in conn_signing.cc.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/http_stream.h"
#include "zib/conf.h"
#include "zib/crc.h"
#include "zib/progress.h"
#include "zib/request.h"
#include "zib/response.h"
#include "zib/url_maker.h"

namespace zib {

// What the debug log shows instead of a credential.
inline constexpr std::string_view kLogMask = "******";

// A request body as it is sent, with the readers layered over the caller's
// source (MD5 copy, CRC-64 tee, speed limit), outermost last.
struct requestBody {
  std::unique_ptr<base::ByteSource> md5Copy;  // in memory, or an unlinked spool file
  std::unique_ptr<zib::digest> crc;
  std::unique_ptr<base::ByteSource> tee;
  std::unique_ptr<base::ByteSource> limiter;
  base::ByteSource* source = nullptr;  // what the transport reads; nullptr: no body
  std::int64_t length = -1;            // below 0: sent in chunks
};

class Conn {
 public:
  Conn(std::shared_ptr<Config> conf, const urlMaker& maker) : config(std::move(conf)), url(maker) {}

  // Builds the transport from the Config unless one is given. Fails only
  // when the proxy address of the Config does not parse.
  base::Result<void> init(std::shared_ptr<Config> conf, const urlMaker& maker,
                          std::shared_ptr<base::StreamTransport> transport);

  // The query text: keys in byte order, each query-escaped, with "=" and the
  // escaped value when it has one, joined with "&". Every parameter is sent.
  std::string getURLParams(const ParamMap& params) const;
  // The signed sub-resources: the keys of signKeyList in byte order, with
  // "=" and the value when present, unescaped, joined with "&".
  std::string getSubResource(const ParamMap& params) const;
  bool isParamSign(std::string_view paramKey) const;

  // The base64 HMAC-SHA1 of the string to sign of req under keySecret.
  base::Result<std::string> getSignedStr(const Request& req,
                                         const std::string& canonicalizedResource,
                                         const std::string& keySecret) const;
  // Sets "Authorization" to "ZIB <access key id>:<signature>".
  base::Result<void> signHeader(Request& req, const std::string& canonicalizedResource) const;
  // A pre-signed URL that expires at expiration (seconds since the epoch);
  // params receives the token, "Expires", "ZIBAccessKeyId" and "Signature".
  base::Result<std::string> signURL(const std::string& method, const std::string& bucketName,
                                    const std::string& objectName, std::int64_t expiration,
                                    ParamMap& params, const Header& headers) const;

  // Addresses the request and sends it; see doRequest.
  DoResult Do(const std::string& method, const std::string& bucketName,
              const std::string& objectName, const ParamMap& params,
              const std::map<std::string, std::string>& headers, base::ByteSource* data,
              std::uint64_t initCRC, ProgressListener* listener) const;
  // Sets the standard headers, prepares the body, signs, publishes the
  // started event, sends, publishes the completed (or failed) event and
  // turns the reply into a Response.
  DoResult doRequest(const std::string& method, const RequestURL& uri,
                     const std::string& canonicalizedResource,
                     const std::map<std::string, std::string>& headers, base::ByteSource* data,
                     std::uint64_t initCRC, ProgressListener* listener) const;
  // The body's length as "Content-Length", its MD5 when enabled, the CRC-64
  // tee and the speed limit.
  base::Result<std::shared_ptr<requestBody>> handleBody(Request& req, base::ByteSource* body,
                                                        std::uint64_t initCRC,
                                                        ProgressListener* listener,
                                                        readerTracker& tracker) const;
  // Only statuses 200-299 are a success; an error reply's body is read (up to
  // 64 KiB) into a ServiceError, a redirect is an error of its own.
  DoResult handleResponse(std::unique_ptr<base::HttpStream> resp, const zib::digest* crc) const;

  void LoggerHTTPReq(const Request& req) const;
  void LoggerHTTPResp(const Request& req, const base::HttpResponse& resp) const;

  std::shared_ptr<Config> config;
  zib::urlMaker url;
  std::shared_ptr<base::StreamTransport> client;
};

// A CRCCheckError when the reply carries "X-Zib-Hash-Crc64ecma" and it
// differs from the CRC-64 of what was sent.
base::Result<void> checkCRC(const Response& resp, const std::string& operation);

// The transport's settings for a Config: time-outs, idle limits, local
// address and, only when IsUseProxy is set, the proxy with its credentials.
base::Result<base::ConnectionSettings> newTransportSettings(const Config& config);

}  // namespace zib
