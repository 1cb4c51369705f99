/*
 * Fetches the server's version record from "version" under the server root. NewForConfig makes a
 * client for that root, and ServerVersion gets the raw body and decodes it by the field table; the
 * first step that fails ends the call with its error.
 */
#include "kube/discovery.h"

namespace kube {

const Fields<VersionInfo>& VersionInfo::Fields() {
  using R = VersionInfo;
  // Built on first use and then shared. No member is marked kOpt, so empty ones are written too.
  static const kube::Fields<R> table("Info", {
                                                 Member("major", &R::Major),
                                                 Member("minor", &R::Minor),
                                                 Member("gitVersion", &R::GitVersion),
                                                 Member("gitCommit", &R::GitCommit),
                                                 Member("gitTreeState", &R::GitTreeState),
                                                 Member("buildDate", &R::BuildDate),
                                                 Member("goVersion", &R::GoVersion),
                                                 Member("compiler", &R::Compiler),
                                                 Member("platform", &R::Platform),
                                             });
  return table;
}

base::Result<DiscoveryClient> DiscoveryClient::NewForConfig(const RestConfig& config) {
  RestConfig root = config;
  // Both settings belong to a single API group and are cleared for the root; this happens on a
  // copy, so the caller's configuration keeps them.
  root.APIPath = "";
  root.GroupVersion.reset();
  auto client = kube::RESTClient::Unversioned(root);
  if (!client) return base::Fail(client.error());
  return DiscoveryClient(std::move(*client));
}

base::Result<VersionInfo> DiscoveryClient::ServerVersion() const {
  auto body = root_.Get().Prefix("version").DoRaw();
  if (!body) return base::Fail(body.error());
  auto info = DecodeText<VersionInfo>(*body);
  if (!info) {
    // This prefix marks a reply that arrived but could not be decoded; errors of the request
    // itself pass through unchanged above.
    return base::Fail(base::ErrorKind::kParse,
                      "unable to parse the server version: " + info.error().message());
  }
  return info;
}

}  // namespace kube
