/*
 * Offers two free functions that make a virtual-network client, one from a key pair and one from a
 * key pair with a token. They differ only in the Init call; both pass the same endpoint setter.
 */
#include "cloudsdk/services/vpc/client.h"

#include "cloudsdk/services/vpc/endpoint.h"

namespace cloudsdk::services::vpc {

ClientResult<Client> NewClientWithAccessKey(const std::string& regionId,
                                            const std::string& accessKeyId,
                                            const std::string& accessKeySecret) {
  return NewServiceClient<Client>(
      [&](Client& client) {
        // The lambda captures the arguments by reference, so it must not outlive this call.
        return client.InitWithAccessKey(regionId, accessKeyId, accessKeySecret);
      },
      SetEndpointDataToClient);
}

ClientResult<Client> NewClientWithStsToken(const std::string& regionId,
                                           const std::string& stsAccessKeyId,
                                           const std::string& stsAccessKeySecret,
                                           const std::string& stsToken) {
  return NewServiceClient<Client>(
      [&](Client& client) {
        return client.InitWithStsToken(regionId, stsAccessKeyId, stsAccessKeySecret, stsToken);
      },
      SetEndpointDataToClient);
}

}  // namespace cloudsdk::services::vpc
