// The virtual-network service's client. Its constructors,
// Client::NewClientWithAccessKey and Client::NewClientWithStsToken, give it
// the service's endpoint data.
#pragma once

#include "cloudsdk/services/common/common.h"
#include "cloudsdk/services/vpc/endpoint.h"

namespace cloudsdk::services::vpc {

using Client = ServiceClient<SetEndpointDataToClient>;

}  // namespace cloudsdk::services::vpc
