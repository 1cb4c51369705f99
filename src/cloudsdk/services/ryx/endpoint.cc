/*
 * Supplies the region-to-host table and endpoint type that a virtual-machine client is set up
 * with. ServiceClient takes the one-argument SetEndpointDataToClient as its template argument and
 * calls it on each new client after the key set-up. That function passes the table and the type on
 * to the shared helper, which stores them in the client's public fields.
 */
#include "cloudsdk/services/ryx/endpoint.h"

#include "cloudsdk/services/common/common.h"

namespace cloudsdk::services::ryx {

// The extern declaration in the header gives this constant external linkage; without it a
// namespace-level const would be local to this file.
const std::string EndpointType = "regional";

// The reference stays valid after the call because the map is a function-local static. Several
// regions may share a host: intl-central-2 maps to the intl-central-1 host. Within one group the
// host can also change, as region-central-2 has the "ryx-core" prefix and region-central-3 the
// plain "ryx" one. A region without a row, such as fin-east-1, has no entry to find here.
const sdk::StringMap& GetEndpointMap() {
  static const sdk::StringMap EndpointMap = {
      {"region-east-1", "ryx-core.corvanacloudapi.com"},
      {"region-east-2", "ryx-core.corvanacloudapi.com"},
      {"region-east-3", "ryx-core.corvanacloudapi.com"},
      {"region-east-4", "ryx-core.corvanacloudapi.com"},
      {"region-east-5", "ryx-core.corvanacloudapi.com"},
      {"region-east-6", "ryx-core.corvanacloudapi.com"},
      {"region-north-1", "ryx-core.corvanacloudapi.com"},
      {"region-north-2", "ryx-core.corvanacloudapi.com"},
      {"region-north-3", "ryx-core.corvanacloudapi.com"},
      {"region-north-4", "ryx-core.corvanacloudapi.com"},
      {"region-north-5", "ryx-core.corvanacloudapi.com"},
      {"region-north-6", "ryx-core.corvanacloudapi.com"},
      {"region-south-1", "ryx-core.corvanacloudapi.com"},
      {"region-south-2", "ryx-core.corvanacloudapi.com"},
      {"region-south-3", "ryx-core.corvanacloudapi.com"},
      {"region-south-4", "ryx-core.corvanacloudapi.com"},
      {"region-south-5", "ryx-core.corvanacloudapi.com"},
      {"region-south-6", "ryx-core.corvanacloudapi.com"},
      {"region-west-1", "ryx-core.corvanacloudapi.com"},
      {"region-west-2", "ryx-core.corvanacloudapi.com"},
      {"region-west-3", "ryx-core.corvanacloudapi.com"},
      {"region-west-4", "ryx-core.corvanacloudapi.com"},
      {"region-west-5", "ryx-core.corvanacloudapi.com"},
      {"region-west-6", "ryx-core.corvanacloudapi.com"},
      {"region-central-1", "ryx-core.corvanacloudapi.com"},
      {"region-central-2", "ryx-core.corvanacloudapi.com"},
      {"region-central-3", "ryx.corvanacloudapi.com"},
      {"region-central-4", "ryx.corvanacloudapi.com"},
      {"region-central-5", "ryx.corvanacloudapi.com"},
      {"region-central-6", "ryx.corvanacloudapi.com"},
      {"intl-southeast-1", "ryx.corvanacloudapi.com"},
      {"intl-southeast-2", "ryx.corvanacloudapi.com"},
      {"intl-northeast-1", "ryx.corvanacloudapi.com"},
      {"intl-northeast-2", "ryx.corvanacloudapi.com"},
      {"intl-west-1", "ryx.corvanacloudapi.com"},
      {"intl-west-2", "ryx.corvanacloudapi.com"},
      {"intl-central-1", "ryx.intl-central-1.corvanacloudapi.com"},
      {"intl-central-2", "ryx.intl-central-1.corvanacloudapi.com"},
      {"intl-south-1", "ryx.intl-south-1.corvanacloudapi.com"},
      {"intl-south-2", "ryx.intl-south-1.corvanacloudapi.com"},
      {"gov-east-1", "ryx.gov-east-1.corvanacloudapi.com"},
      {"gov-west-1", "ryx.gov-west-1.corvanacloudapi.com"},
  };
  return EndpointMap;
}

void SetEndpointDataToClient(sdk::Client& client) {
  // The services:: qualifier is needed: inside this namespace the unqualified name finds the
  // one-argument function above, which hides the three-argument helper.
  services::SetEndpointDataToClient(client, GetEndpointMap(), EndpointType);
}

}  // namespace cloudsdk::services::ryx
