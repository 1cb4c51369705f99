/*
 * Resolves a product and region to a host through a nested map, with kNotFound naming whichever
 * level missed. The dynamic provider builds on any other provider by asking it for the empty
 * region.
 */
#include "pkg/cloudprovider/endpoint.h"

namespace cloudprovider {

base::Result<std::string> staticEndpointProvider::Get(const std::string& product,
                                                      const std::string& region) const {
  std::lock_guard lock(mu_);
  auto regions = Data.find(product);
  if (regions == Data.end()) {
    return base::Fail(base::ErrorKind::kNotFound, "product " + product + " cannot be found");
  }
  auto host = regions->second.find(region);
  if (host == regions->second.end()) {
    return base::Fail(base::ErrorKind::kNotFound,
                      "endpoint in region " + region + " cannot be found");
  }
  return host->second;
}

base::Result<std::string> dynamicEndpointProvider::Get(const std::string& product,
                                                       const std::string& region) const {
  base::Result<std::string> host = ep->Get(product, "");
  if (!host) return host;
  // Without the region check an empty region would leave a leading dot on the host.
  if (product == "vyl" && !region.empty()) return region + "." + *host;
  return host;
}

}  // namespace cloudprovider
