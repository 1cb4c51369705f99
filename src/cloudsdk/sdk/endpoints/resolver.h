// Endpoint resolution for requests whose host neither the request nor its
// client names: an ordered list of resolvers (the location service, then
// the program's own regional and global tables) asked until one answers.
// Resolvers carry no state of their own; the shared caches they use are
// safe to use from several threads.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cloudsdk/sdk/endpoints/common_api.h"

namespace cloudsdk::endpoints {

struct ResolveParam {
  std::string Domain;
  std::string Product;
  std::string RegionId;
  std::string LocationProduct;       // empty: the location service is not asked
  std::string LocationEndpointType;  // empty means "openAPI"
  CommonApiFunc CommonApi;           // how the location query is sent; not in String()

  // The JSON object of the five text fields, in declaration order.
  std::string String() const;
};

// What one resolver made of a param: a host that is usable when `supported`,
// and an error worth keeping even when another resolver answers.
struct Resolution {
  std::string endpoint;
  bool supported = false;
  std::optional<base::Error> error;
};

class Resolver {
 public:
  virtual ~Resolver() = default;
  virtual std::string GetName() const = 0;
  virtual Resolution TryResolve(const ResolveParam& param) const = 0;
};

class LocationResolver : public Resolver {
 public:
  std::string GetName() const override { return "location resolver"; }
  Resolution TryResolve(const ResolveParam& param) const override;
};

class LocalRegionalResolver : public Resolver {
 public:
  std::string GetName() const override { return "local regional resolver"; }
  Resolution TryResolve(const ResolveParam& param) const override;
};

class LocalGlobalResolver : public Resolver {
 public:
  std::string GetName() const override { return "local global resolver"; }
  Resolution TryResolve(const ResolveParam& param) const override;
};

// The resolvers in the order they are asked; made once, on first use.
const std::vector<std::unique_ptr<Resolver>>& GetAllResolvers();

// The first usable host, or the client error "SDK.CanNotResolveEndpoint"
// whose cause is the last error a resolver reported.
base::Result<std::string> Resolve(const ResolveParam& param);

}  // namespace cloudsdk::endpoints
