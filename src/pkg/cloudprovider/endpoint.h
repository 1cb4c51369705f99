// Endpoint providers: a product code ("vqk", "vpc", "ryx", "vyl") and a
// region to the host of that service.
//
// Both providers are safe for concurrent lookups. The static table is filled
// before the provider is shared and never written afterwards.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"

namespace cloudprovider {

class EndpointProvider {
 public:
  virtual ~EndpointProvider() = default;
  virtual base::Result<std::string> Get(const std::string& product,
                                        const std::string& region) const = 0;
};

// Product code to region to host.
using EndpointData = std::map<std::string, std::map<std::string, std::string>>;

class staticEndpointProvider : public EndpointProvider {
 public:
  explicit staticEndpointProvider(EndpointData data) : Data(std::move(data)) {}
  // "product %s cannot be found", "endpoint in region %s cannot be found",
  // else the host (which may be empty).
  base::Result<std::string> Get(const std::string& product,
                                const std::string& region) const override;

 private:
  mutable std::mutex mu_;
  EndpointData Data;
};

// Asks the wrapped provider for the empty region; a "vyl" host gets the
// asked region in front ("r1." + host), every other host stands as it is.
class dynamicEndpointProvider : public EndpointProvider {
 public:
  explicit dynamicEndpointProvider(std::shared_ptr<const EndpointProvider> wrapped)
      : ep(std::move(wrapped)) {}
  base::Result<std::string> Get(const std::string& product,
                                const std::string& region) const override;

 private:
  std::shared_ptr<const EndpointProvider> ep;
};

}  // namespace cloudprovider
