/*
 * Supplies the region-to-host table and endpoint type for virtual-network clients. ServiceClient
 * calls the one-argument SetEndpointDataToClient once the key set-up has run, even if that set-up
 * failed, so a client returned with an error still has its endpoint data. The table is shared by
 * all such clients and handed over as a const reference.
 */
#include "cloudsdk/services/vpc/endpoint.h"

#include "cloudsdk/services/common/common.h"

namespace cloudsdk::services::vpc {

// Defined here once and declared extern in the header, so other files use this same object.
const std::string EndpointType = "regional";

// Every "region-" id maps to one common host, as do the intl ids up to intl-central-2. The later
// rows name regional hosts, which two ids may share: intl-south-2 uses the intl-south-1 host.
// fin-east-1 has a row here but none in the virtual-machine table, so the two tables cannot be
// swapped or assumed to cover the same regions.
const sdk::StringMap& GetEndpointMap() {
  static const sdk::StringMap EndpointMap = {
      {"region-east-1", "vpc.corvanacloudapi.com"},
      {"region-east-2", "vpc.corvanacloudapi.com"},
      {"region-east-3", "vpc.corvanacloudapi.com"},
      {"region-east-4", "vpc.corvanacloudapi.com"},
      {"region-east-5", "vpc.corvanacloudapi.com"},
      {"region-east-6", "vpc.corvanacloudapi.com"},
      {"region-north-1", "vpc.corvanacloudapi.com"},
      {"region-north-2", "vpc.corvanacloudapi.com"},
      {"region-north-3", "vpc.corvanacloudapi.com"},
      {"region-north-4", "vpc.corvanacloudapi.com"},
      {"region-north-5", "vpc.corvanacloudapi.com"},
      {"region-north-6", "vpc.corvanacloudapi.com"},
      {"region-south-1", "vpc.corvanacloudapi.com"},
      {"region-south-2", "vpc.corvanacloudapi.com"},
      {"region-south-3", "vpc.corvanacloudapi.com"},
      {"region-south-4", "vpc.corvanacloudapi.com"},
      {"region-south-5", "vpc.corvanacloudapi.com"},
      {"region-south-6", "vpc.corvanacloudapi.com"},
      {"region-west-1", "vpc.corvanacloudapi.com"},
      {"region-west-2", "vpc.corvanacloudapi.com"},
      {"region-west-3", "vpc.corvanacloudapi.com"},
      {"region-west-4", "vpc.corvanacloudapi.com"},
      {"region-west-5", "vpc.corvanacloudapi.com"},
      {"region-west-6", "vpc.corvanacloudapi.com"},
      {"region-central-1", "vpc.corvanacloudapi.com"},
      {"region-central-2", "vpc.corvanacloudapi.com"},
      {"region-central-3", "vpc.corvanacloudapi.com"},
      {"region-central-4", "vpc.corvanacloudapi.com"},
      {"region-central-5", "vpc.corvanacloudapi.com"},
      {"region-central-6", "vpc.corvanacloudapi.com"},
      {"intl-southeast-1", "vpc.corvanacloudapi.com"},
      {"intl-southeast-2", "vpc.corvanacloudapi.com"},
      {"intl-northeast-1", "vpc.corvanacloudapi.com"},
      {"intl-northeast-2", "vpc.corvanacloudapi.com"},
      {"intl-west-1", "vpc.corvanacloudapi.com"},
      {"intl-west-2", "vpc.corvanacloudapi.com"},
      {"intl-central-1", "vpc.corvanacloudapi.com"},
      {"intl-central-2", "vpc.corvanacloudapi.com"},
      {"intl-south-1", "vpc.intl-south-1.corvanacloudapi.com"},
      {"intl-south-2", "vpc.intl-south-1.corvanacloudapi.com"},
      {"gov-east-1", "vpc.gov-east-1.corvanacloudapi.com"},
      {"gov-west-1", "vpc.gov-east-1.corvanacloudapi.com"},
      {"fin-east-1", "vpc.fin-east-1.corvanacloudapi.com"},
  };
  return EndpointMap;
}

void SetEndpointDataToClient(sdk::Client& client) {
  // Qualified because the function being defined hides the helper of the same name in the
  // enclosing namespace; an unqualified call would not match three arguments.
  services::SetEndpointDataToClient(client, GetEndpointMap(), EndpointType);
}

}  // namespace cloudsdk::services::vpc
