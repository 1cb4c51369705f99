/*
 * Guards a client's credentials and makes project handles from them. convert copies the client's
 * settings into a new LogProject, parseEndpoint derives the base URL from them, and the time-outs
 * are laid on last. A handle keeps its own copies, so a later ResetAccessKeyToken affects new
 * handles only.
 */
#include "vyl/client.h"

#include <re2/re2.h>

#include <mutex>

namespace vyl {

namespace {

bool AddressShaped(const std::string& host) {
  static const RE2 ipRegex(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}.*)");
  return RE2::PartialMatch(host, ipRegex);
}

}  // namespace

// The lock cannot be copied, so the new client starts with its own and takes over just the data.
Client::Client(const Client& other) { *this = other; }

Client& Client::operator=(const Client& other) {
  if (this == &other) return *this;
  // Takes the source's credentials under its lock and lets go before locking this client. Holding
  // both at once could deadlock two threads that assign a to b and b to a.
  const Credentials copied = other.credentials();
  Endpoint = other.Endpoint;
  UserAgent = other.UserAgent;
  RequestTimeOut = other.RequestTimeOut;
  RetryTimeOut = other.RetryTimeOut;
  std::unique_lock lock(accessKeyLock);
  AccessKeyID = copied.AccessKeyID;
  AccessKeySecret = copied.AccessKeySecret;
  SecurityToken = copied.SecurityToken;
  return *this;
}

void Client::ResetAccessKeyToken(std::string accessKeyID, std::string accessKeySecret,
                                 std::string securityToken) {
  // One exclusive lock covers all three, so no reader that takes the lock sees a new ID with an
  // old secret.
  std::unique_lock lock(accessKeyLock);
  AccessKeyID = std::move(accessKeyID);
  AccessKeySecret = std::move(accessKeySecret);
  SecurityToken = std::move(securityToken);
}

base::Result<void> Client::Close() { return {}; }

Client::Credentials Client::credentials() const {
  std::shared_lock lock(accessKeyLock);
  return {AccessKeyID, AccessKeySecret, SecurityToken};
}

std::shared_ptr<ClientInterface> CreateNormalInterface(std::string endpoint,
                                                       std::string accessKeyID,
                                                       std::string accessKeySecret,
                                                       std::string securityToken) {
  auto client = std::make_shared<Client>();
  client->Endpoint = std::move(endpoint);
  client->ResetAccessKeyToken(std::move(accessKeyID), std::move(accessKeySecret),
                              std::move(securityToken));
  return client;
}

LogProject& LogProject::WithToken(std::string token) {
  SecurityToken = std::move(token);
  return *this;
}

LogProject& LogProject::WithRequestTimeout(base::Duration timeout) {
  // The default HTTP client is shared between projects, so it is copied before its time-out
  // changes. A client of the project's own is changed in place.
  if (httpClient == nullptr || httpClient == defaultHttpClient()) {
    auto own = std::make_shared<HttpClient>(*defaultHttpClient());
    own->timeout = timeout;
    httpClient = std::move(own);
  } else {
    httpClient->timeout = timeout;
  }
  return *this;
}

LogProject& LogProject::WithRetryTimeout(base::Duration timeout) {
  retryTimeout = timeout;
  return *this;
}

void LogProject::parseEndpoint() {
  std::string scheme = "http://";
  std::string host = Endpoint;
  if (Endpoint.starts_with("http://")) {
    host = Endpoint.substr(7);
  } else if (Endpoint.starts_with("https://")) {
    scheme = "https://";
    host = Endpoint.substr(8);
  }
  if (GlobalForceUsingHTTP || UsingHTTP) scheme = "http://";
  if (AddressShaped(host)) {
    httpClient = std::make_shared<HttpClient>(
        HttpClient{.timeout = defaultRequestTimeout,
                   .proxy = scheme + host,
                   .transport = std::shared_ptr<base::HttpTransport>(base::NewCurlTransport())});
  }
  baseURL = Name.empty() ? scheme + host : scheme + Name + "." + host;
}

std::shared_ptr<LogProject> convert(const Client& client, const std::string& name) {
  // Reads the fields directly under this lock; calling credentials() here would lock the same
  // mutex twice on one thread, which is undefined.
  std::shared_lock lock(client.accessKeyLock);
  auto project = std::make_shared<LogProject>();
  project->Name = name;
  project->Endpoint = client.Endpoint;
  project->AccessKeyID = client.AccessKeyID;
  project->AccessKeySecret = client.AccessKeySecret;
  project->httpClient = defaultHttpClient();
  project->retryTimeout = defaultRetryTimeout;
  // Must precede WithRequestTimeout, because for an address it replaces httpClient and would drop
  // a time-out set earlier.
  project->parseEndpoint();
  project->SecurityToken = client.SecurityToken;
  project->UserAgent = client.UserAgent;
  if (client.RequestTimeOut.count() != 0) project->WithRequestTimeout(client.RequestTimeOut);
  if (client.RetryTimeOut.count() != 0) project->retryTimeout = client.RetryTimeOut;
  return project;
}

bool ValidProjectName(std::string_view name) {
  // 63 is the longest label DNS allows. An empty name passes, for requests to the service itself.
  if (name.size() > 63) return false;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) {
      return false;
    }
  }
  return true;
}

}  // namespace vyl
