// The connection object of a client: it addresses, signs and sends every
// request of the object storage through one streaming HTTP transport, whose
// pool of connections all of the client's threads share.
//
// A Conn is set up by New and then only read; any number of threads may send
// through it at once, each request keeping its own state.
#pragma once

#include <memory>

#include "base/http_stream.h"
#include "zib/conf.h"
#include "zib/url_maker.h"

namespace zib {

class Conn {
 public:
  Conn(std::shared_ptr<Config> conf, const urlMaker& maker) : config(std::move(conf)), url(maker) {}

  // Builds the transport from the Config unless one is given. Fails only
  // when the proxy address of the Config does not parse.
  base::Result<void> init(std::shared_ptr<Config> conf, const urlMaker& maker,
                          std::shared_ptr<base::StreamTransport> transport);

  std::shared_ptr<Config> config;
  zib::urlMaker url;
  std::shared_ptr<base::StreamTransport> client;
};

// The transport's settings for a Config: time-outs, idle limits, local
// address and, only when IsUseProxy is set, the proxy with its credentials.
base::Result<base::ConnectionSettings> newTransportSettings(const Config& config);

}  // namespace zib
