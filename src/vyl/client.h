// The root of the log client: the Client that holds one service endpoint and
// one set of credentials, the per-project handle LogProject that project
// operations run on, the log store handle LogStore, and the package
// settings.
//
// A Client may be used from any number of threads; its credentials are
// guarded by accessKeyLock. A LogProject or LogStore has no lock: set it up
// (WithToken, WithRequestTimeout, WithRetryTimeout) on one thread before
// sharing it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "base/clock.h"
#include "vyl/http_client.h"

namespace vyl {

// When true, every request of every project uses "http://".
inline std::atomic<bool> GlobalForceUsingHTTP{false};
// When false, server errors are never retried.
inline std::atomic<bool> RetryOnServerErrorEnabled{true};
// Time-out of the client made for an address-shaped endpoint.
inline constexpr base::Duration defaultRequestTimeout = std::chrono::seconds(10);
// Retry budget of a project whose Client gives none.
inline constexpr base::Duration defaultRetryTimeout = std::chrono::seconds(30);

class LogProject;

class Client {
 public:
  std::string Endpoint;
  std::string AccessKeyID;
  std::string AccessKeySecret;
  std::string SecurityToken;
  std::string UserAgent;
  base::Duration RequestTimeOut{0};
  base::Duration RetryTimeOut{0};

  Client() = default;
  Client(const Client& other);
  Client& operator=(const Client& other);

  // Replaces the three credentials together; requests under way and projects
  // converted earlier keep theirs.
  void ResetAccessKeyToken(std::string accessKeyID, std::string accessKeySecret,
                           std::string securityToken);
  // Holds no connection of its own: nothing to do.
  base::Result<void> Close();

  // The credentials as one consistent copy.
  struct Credentials {
    std::string AccessKeyID;
    std::string AccessKeySecret;
    std::string SecurityToken;
  };
  Credentials credentials() const;

 private:
  friend std::shared_ptr<LogProject> convert(const Client& client, const std::string& name);
  mutable std::shared_mutex accessKeyLock;
};

// A new Client with these four fields set and every other field zero.
std::shared_ptr<Client> CreateNormalInterface(std::string endpoint, std::string accessKeyID,
                                              std::string accessKeySecret,
                                              std::string securityToken);

class LogProject {
 public:
  std::string Name;
  std::string Description;
  std::string Status;
  std::string Owner;
  std::string Region;
  std::string CreateTime;
  std::string LastModifyTime;

  std::string Endpoint;
  std::string AccessKeyID;
  std::string AccessKeySecret;
  std::string SecurityToken;
  bool UsingHTTP = false;
  std::string UserAgent;
  std::string baseURL;
  // 0 marks a project never initialised; its first retrying request does it.
  base::Duration retryTimeout{0};
  std::shared_ptr<HttpClient> httpClient;

  LogProject& WithToken(std::string token);
  LogProject& WithRequestTimeout(base::Duration timeout);
  LogProject& WithRetryTimeout(base::Duration timeout);
  // Sets baseURL and, for an address-shaped endpoint, a proxied client.
  void parseEndpoint();
};

// The handle every project operation of the client runs on.
std::shared_ptr<LogProject> convert(const Client& client, const std::string& name);

class LogStore {
 public:
  std::string Name;
  int TTL = 0;
  int ShardCount = 0;
  bool WebTracking = false;
  bool AutoSplit = false;
  int MaxSplitShard = 0;
  bool AppendMeta = false;
  std::uint32_t CreateTime = 0;
  std::uint32_t LastModifyTime = 0;

  std::shared_ptr<LogProject> project;
  // 0 = LZ4 (initial), 1 = none.
  int putLogCompressType = 0;
};

// True when the name may stand before the endpoint's host: empty, or a host
// label of letters, digits and "-" of at most 63 characters.
bool ValidProjectName(std::string_view name);

}  // namespace vyl
