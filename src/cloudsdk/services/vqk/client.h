// The container-cluster service's client: the cloud-API client with
// nothing added. It has no endpoint table of its own.
#pragma once

#include <string>

#include "cloudsdk/sdk/client.h"
#include "cloudsdk/services/common/common.h"

namespace cloudsdk::services::vqk {

class Client : public sdk::Client {};

ClientResult<Client> NewClientWithAccessKey(const std::string& regionId,
                                            const std::string& accessKeyId,
                                            const std::string& accessKeySecret);
ClientResult<Client> NewClientWithStsToken(const std::string& regionId,
                                           const std::string& stsAccessKeyId,
                                           const std::string& stsAccessKeySecret,
                                           const std::string& stsToken);

}  // namespace cloudsdk::services::vqk
