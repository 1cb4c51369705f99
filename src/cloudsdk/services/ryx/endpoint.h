// The virtual-machine service's endpoint table: a region id to the host of
// the service's API in that region. Built on first use, safely under
// concurrent first use, and only read afterwards.
#pragma once

#include <string>

#include "cloudsdk/sdk/client.h"

namespace cloudsdk::services::ryx {

extern const std::string EndpointType;

const sdk::StringMap& GetEndpointMap();

// "EndpointMap" and "EndpointType" of the client.
void SetEndpointDataToClient(sdk::Client& client);

}  // namespace cloudsdk::services::ryx
