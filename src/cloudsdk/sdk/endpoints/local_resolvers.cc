/*
 * Answers from the endpoint table held in the program, without a network request. Both resolvers
 * lower-case the product, select its entry with a JMESPath filter and hand the resulting list to
 * FirstHost, which decides whether there is a usable host. A failed table load or query comes back
 * as an error in the Resolution; a product or region without a match gives an unsupported
 * Resolution with no error.
 */
#include <fmt/format.h>

#include "base/strconv.h"
#include "cloudsdk/sdk/endpoints/endpoint_config.h"
#include "cloudsdk/sdk/endpoints/resolver.h"
#include "cloudsdk/sdk/jmespath/jmespath.h"

namespace cloudsdk::endpoints {
namespace {

// The first element of a list result as a resolution; any other shape is no answer.
Resolution FirstHost(const nlohmann::json& result) {
  Resolution resolution;
  if (result.is_array() && !result.empty() && result[0].is_string()) {
    resolution.endpoint = result[0].get<std::string>();
    resolution.supported = !resolution.endpoint.empty();
  }
  return resolution;
}

}  // namespace

Resolution LocalGlobalResolver::TryResolve(const ResolveParam& param) const {
  const base::Result<nlohmann::json>& data = GetEndpointConfigData();
  if (!data) return {"", false, data.error()};
  auto result = jmespath::Search(
      fmt::format("products[?code=='{}'].global_endpoint", base::ToLowerAscii(param.Product)),
      *data);
  if (!result) return {"", false, result.error()};
  return FirstHost(*result);
}

Resolution LocalRegionalResolver::TryResolve(const ResolveParam& param) const {
  const base::Result<nlohmann::json>& data = GetEndpointConfigData();
  if (!data) return {"", false, data.error()};
  // The result is a list of lists, such as [[{"region":"r1","endpoint":"h1"}]], since a matching
  // product contributes its whole array and JMESPath drops null ones. The [0] in the second query
  // therefore picks the first product's array before the region filter runs.
  auto regional = jmespath::Search(
      fmt::format("products[?code=='{}'].regional_endpoints", base::ToLowerAscii(param.Product)),
      *data);
  if (!regional) return {"", false, regional.error()};
  if (!regional->is_array() || regional->empty()) return {};
  auto endpoint = jmespath::Search(
      fmt::format("[0][?region=='{}'].endpoint", base::ToLowerAscii(param.RegionId)), *regional);
  if (!endpoint) return {"", false, endpoint.error()};
  return FirstHost(*endpoint);
}

}  // namespace cloudsdk::endpoints
