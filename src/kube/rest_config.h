// How to reach one Kubernetes API server: address, API path and group
// version, user agent, credentials, TLS material and the rate limit. A plain
// value: copy it to change it; the rate limiter it may hold is shared by the
// copies (and is itself safe to use from several threads).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/http.h"

namespace kube {

struct GroupVersion {
  std::string Group;  // "" for the core group
  std::string Version;
  // "v1" for the core group, else "apps/v1".
  std::string String() const { return Group.empty() ? Version : Group + "/" + Version; }
  bool operator==(const GroupVersion&) const = default;
};

// TLS settings; the files are read when a client is built, data is PEM text.
struct TLSClientConfig {
  bool Insecure = false;  // skip verifying the server's certificate
  std::string ServerName;
  std::string CertFile;
  std::string KeyFile;
  std::string CAFile;
  std::string CertData;
  std::string KeyData;
  std::string CAData;

  bool HasCA() const { return !CAFile.empty() || !CAData.empty(); }
  bool HasCert() const { return !CertFile.empty() || !CertData.empty(); }
};

// Grants requests at a limited rate; Wait blocks until the next one may leave.
class RateLimiter {
 public:
  virtual ~RateLimiter() = default;
  virtual void Wait() = 0;
};

struct RestConfig {
  // "https://host:port", optionally with a path; without a scheme, https when
  // TLS settings are given, else http.
  std::string Host;
  // "/api" for the core group, "/apis" for the others; "" for the server root.
  std::string APIPath;
  std::optional<kube::GroupVersion> GroupVersion;
  std::string UserAgent;  // "" sends DefaultUserAgent()

  std::string BearerToken;
  std::string BearerTokenFile;  // read when a client is built, when no token is given
  std::string Username;
  std::string Password;
  kube::TLSClientConfig TLSClientConfig;

  // Requests per second and the burst above it, when RateLimiter is unset:
  // QPS 0 means 5 per second with a burst of 10, a QPS below 0 no limit.
  float QPS = 0;
  int Burst = 0;
  std::shared_ptr<kube::RateLimiter> RateLimiter;
  // Limit on every request's whole exchange; 0: none.
  base::Duration Timeout{0};
  // The transport requests go through; nullptr: base::DefaultTransport().
  base::HttpTransport* Transport = nullptr;
  // The clock the default rate limiter waits on; nullptr: base::CurrentClock().
  base::Clock* Clock = nullptr;
};

// The user agent sent when the configuration names none.
std::string DefaultUserAgent();

}  // namespace kube
