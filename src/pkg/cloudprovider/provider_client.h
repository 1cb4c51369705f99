// ProviderClient bundles the cloud-API clients the platform server learns
// about its own cluster with: the VM, container-cluster and VPC API clients,
// a log service client, an endpoint provider and the credentials the clients
// are built with (a long-lived key through Init, or temporary credentials of
// an assumed role through InitAssumeRole).
//
// It has no lock: Init and InitAssumeRole replace its clients and must not
// run while other threads use it. A cloud-API client sends from one thread
// at a time, so the queries share that rule.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cloudsdk/services/ryx/client.h"
#include "cloudsdk/services/vpc/client.h"
#include "cloudsdk/services/vqk/client.h"
#include "pkg/cloudprovider/endpoint.h"
#include "pkg/cloudprovider/records.h"
#include "pkg/sts/client.h"
#include "vyl/client.h"

namespace cloudprovider {

class ProviderClient {
 public:
  ProviderClient(std::shared_ptr<EndpointProvider> endpoints, std::string sts, std::string id,
                 std::string secret, std::string region);

  std::shared_ptr<cloudsdk::services::ryx::Client> RYX;
  std::shared_ptr<cloudsdk::services::vqk::Client> ZOT;
  std::shared_ptr<cloudsdk::services::vpc::Client> VPC;
  std::shared_ptr<vyl::ClientInterface> Log;

  // The four clients with the long-lived key.
  base::Result<void> Init();
  // The four clients with the temporary credentials of the role, which are
  // returned also when a later step fails.
  struct AssumedRole {
    sts::Credentials credentials;
    base::Result<void> err;
  };
  AssumedRole InitAssumeRole(const std::string& roleArn);

  const std::shared_ptr<EndpointProvider>& GetProvider() const { return provider; }
  base::Result<std::string> GetEndpoint(const std::string& product,
                                        const std::string& region) const;

  base::Result<ClusterDetail> GetClusterDetail(const std::string& clusterId);
  base::Result<VpcDetail> GetVpcDetail(const std::string& vpcId);
  base::Result<std::vector<VSwitchDetail>> GetVSwitchDetailsInVpc(const std::string& vpcId);
  base::Result<VSwitchDetail> GetVSwitchDetail(const std::string& vSwitchId);
  // The VPC's switch ids joined with ",".
  base::Result<std::string> GetVSwitchSetInVpc(const std::string& vpcId);

  // The address in the detail's master URL ("https://192.168.0.1:6443"
  // gives 192.168.0.1); empty when there is none, no port or no "//".
  static std::string GetClusterLBIP(const ClusterDetail& detail);

  // The record in its default text form with the secret masked:
  // "&{<stsEndpoint> <accessKeyId> *** <regionId>}".
  std::string String() const;

 private:
  // The four clients with a long-lived key (no token) or temporary credentials.
  base::Result<void> initClients(const std::string& id, const std::string& secret,
                                 const std::optional<std::string>& token);
  base::Result<std::vector<VSwitchDetail>> describeVSwitches(const std::string& vpcId,
                                                             const std::string& vSwitchId);

  std::shared_ptr<EndpointProvider> provider;
  std::string stsEndpoint;
  std::string accessKeyId;
  std::string accessKeySecret;
  std::string regionId;
};

// The temporary credentials of the role, assumed through the security-token
// service at `host` for the account named in the ARN.
base::Result<sts::Credentials> AssumeRole(const std::string& host, const std::string& accessKeyId,
                                          const std::string& accessKeySecret,
                                          const std::string& roleArn, std::uint64_t seconds);

}  // namespace cloudprovider
