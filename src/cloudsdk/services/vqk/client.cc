/*
 * Builds clients for the container-cluster service from either a plain key pair or temporary
 * credentials. Both functions let NewServiceClient make the client and differ only in the Init
 * method their callback runs on it.
 */
#include "cloudsdk/services/vqk/client.h"

namespace cloudsdk::services::vqk {

ClientResult<Client> NewClientWithAccessKey(const std::string& regionId,
                                            const std::string& accessKeyId,
                                            const std::string& accessKeySecret) {
  return NewServiceClient<Client>([&](Client& client) {
    return client.InitWithAccessKey(regionId, accessKeyId, accessKeySecret);
  });
}

ClientResult<Client> NewClientWithStsToken(const std::string& regionId,
                                           const std::string& stsAccessKeyId,
                                           const std::string& stsAccessKeySecret,
                                           const std::string& stsToken) {
  // Temporary credentials are valid only together with their token, so it travels with the key
  // pair.
  return NewServiceClient<Client>([&](Client& client) {
    return client.InitWithStsToken(regionId, stsAccessKeyId, stsAccessKeySecret, stsToken);
  });
}

}  // namespace cloudsdk::services::vqk
