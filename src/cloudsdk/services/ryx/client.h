// The virtual-machine service's client. Its constructors,
// Client::NewClientWithAccessKey and Client::NewClientWithStsToken, give it
// the service's endpoint data.
#pragma once

#include "cloudsdk/services/common/common.h"
#include "cloudsdk/services/ryx/endpoint.h"

namespace cloudsdk::services::ryx {

using Client = ServiceClient<SetEndpointDataToClient>;

}  // namespace cloudsdk::services::ryx
