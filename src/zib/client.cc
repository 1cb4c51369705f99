/*
 * Builds a Client from an endpoint and keys, and makes the options that adjust it. An option is a
 * function that captures its argument and changes the client when New runs it, mostly by writing
 * to the Config that the client and its Conn share. New parses the endpoint, applies the options
 * in list order and initializes the connection last, so that it sees their settings.
 */
#include "zib/client.h"

#include <cctype>

namespace zib {

base::Result<Client> New(const std::string& endpoint, const std::string& accessKeyID,
                         const std::string& accessKeySecret,
                         const std::vector<ClientOption>& options) {
  std::shared_ptr<zib::Config> config = getDefaultZibConfig();
  config->Endpoint = endpoint;
  config->AccessKeyID = accessKeyID;
  config->AccessKeySecret = accessKeySecret;

  urlMaker url;
  // Reports a bad endpoint before options run; UseCname relies on this.
  if (base::Result<void> parsed = url.Init(config->Endpoint, config->IsCname, config->IsUseProxy);
      !parsed) {
    return base::Fail(parsed.error());
  }
  Client client;
  client.Config = config;
  client.Conn = std::make_shared<zib::Conn>(config, url);
  // Where two options set the same field, the later one wins. An option that holds no function is
  // skipped.
  for (const ClientOption& option : options) {
    if (option) option(client);
  }
  if (base::Result<void> ready =
          client.Conn->init(client.Config, client.Conn->url, client.HTTPClient);
      !ready) {
    return base::Fail(ready.error());
  }
  return client;
}

// Parses the endpoint again, because New parsed it before this flag was set.
ClientOption UseCname(bool isUseCname) {
  return [isUseCname](Client& client) {
    client.Config->IsCname = isUseCname;
    // The endpoint parsed once already; it parses again.
    (void)client.Conn->url.Init(client.Config->Endpoint, client.Config->IsCname,
                                client.Config->IsUseProxy);
  };
}

// Both arguments are in seconds. Timeout(10, 60) gives 10 to connect, 60 to read and write, for
// headers and for idle connections, and 600 for LongTimeout.
ClientOption Timeout(std::int64_t connectTimeoutSec, std::int64_t readWriteTimeout) {
  return [=](Client& client) {
    HTTPTimeout& timeout = client.Config->HTTPTimeout;
    timeout.ConnectTimeout = std::chrono::seconds(connectTimeoutSec);
    timeout.ReadWriteTimeout = std::chrono::seconds(readWriteTimeout);
    timeout.HeaderTimeout = std::chrono::seconds(readWriteTimeout);
    timeout.IdleConnTimeout = std::chrono::seconds(readWriteTimeout);
    timeout.LongTimeout = std::chrono::seconds(readWriteTimeout * 10);
  };
}

ClientOption SecurityToken(const std::string& token) {
  return [token](Client& client) {
    // Trims white space at both ends: " abc " gives begin 1 and end 4, hence "abc". A blank token
    // becomes "".
    size_t begin = 0, end = token.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(token[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(token[end - 1]))) --end;
    client.Config->SecurityToken = token.substr(begin, end - begin);
  };
}

ClientOption EnableCRC(bool isEnableCRC) {
  return [isEnableCRC](Client& client) { client.Config->IsEnableCRC = isEnableCRC; };
}

ClientOption UserAgent(const std::string& userAgent) {
  return [userAgent](Client& client) { client.Config->UserAgent = userAgent; };
}

ClientOption SetLogLevel(int LogLevel) {
  return [LogLevel](Client& client) { client.Config->LogLevel = LogLevel; };
}

ClientOption SetLogger(std::shared_ptr<Logger> Logger) {
  return [Logger](Client& client) { client.Config->Logger = Logger; };
}

}  // namespace zib
