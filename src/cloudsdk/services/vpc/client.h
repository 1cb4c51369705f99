// The virtual-network service's client: the cloud-API client with nothing
// added; the constructors give it the service's endpoint data.
#pragma once

#include <string>

#include "cloudsdk/sdk/client.h"
#include "cloudsdk/services/common/common.h"

namespace cloudsdk::services::vpc {

class Client : public sdk::Client {};

ClientResult<Client> NewClientWithAccessKey(const std::string& regionId,
                                            const std::string& accessKeyId,
                                            const std::string& accessKeySecret);
ClientResult<Client> NewClientWithStsToken(const std::string& regionId,
                                           const std::string& stsAccessKeyId,
                                           const std::string& stsAccessKeySecret,
                                           const std::string& stsToken);

}  // namespace cloudsdk::services::vpc
