// The container-cluster service's client, made by Client::NewClientWithAccessKey
// or Client::NewClientWithStsToken. It has no endpoint table of its own.
#pragma once

#include "cloudsdk/services/common/common.h"

namespace cloudsdk::services::vqk {

using Client = ServiceClient<NoEndpointData>;

}  // namespace cloudsdk::services::vqk
