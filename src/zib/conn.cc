#include "zib/conn.h"

#include <algorithm>

#include "base/url.h"

namespace zib {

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

}  // namespace zib
