// The server's own information: its version ("/version"). A DiscoveryClient
// is an immutable handle, cheap to copy and safe to use from several threads.
#pragma once

#include <string>

#include "base/error.h"
#include "kube/codec.h"
#include "kube/request.h"
#include "kube/rest_config.h"

namespace kube {

// The server's version record ("/version").
struct VersionInfo {
  std::string Major;
  std::string Minor;
  std::string GitVersion;
  std::string GitCommit;
  std::string GitTreeState;
  std::string BuildDate;
  std::string GoVersion;
  std::string Compiler;
  std::string Platform;
  static const kube::Fields<VersionInfo>& Fields();
};

class DiscoveryClient {
 public:
  // A client of the server's root; config's API path and group version are
  // not looked at.
  static base::Result<DiscoveryClient> NewForConfig(const RestConfig& config);
  explicit DiscoveryClient(kube::RESTClient root) : root_(std::move(root)) {}

  base::Result<VersionInfo> ServerVersion() const;
  const kube::RESTClient& RESTClient() const { return root_; }

 private:
  kube::RESTClient root_;
};

}  // namespace kube
