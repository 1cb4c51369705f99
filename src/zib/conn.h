// The connection object of a client: it addresses, signs and sends every
// request of the object storage through one streaming HTTP transport, whose
// pool of connections all of the client's threads share.
//
// A Conn is set up by New and then only read; any number of threads may send
// through it at once, each request keeping its own state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/http_stream.h"
#include "zib/conf.h"
#include "zib/request.h"
#include "zib/url_maker.h"

namespace zib {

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

  std::shared_ptr<Config> config;
  zib::urlMaker url;
  std::shared_ptr<base::StreamTransport> client;
};

// The transport's settings for a Config: time-outs, idle limits, local
// address and, only when IsUseProxy is set, the proxy with its credentials.
base::Result<base::ConnectionSettings> newTransportSettings(const Config& config);

}  // namespace zib
