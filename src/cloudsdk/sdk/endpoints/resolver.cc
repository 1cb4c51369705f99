/*
 * Runs the resolvers in a fixed order and returns the first supported host. GetAllResolvers builds
 * the list once; Resolve walks it, remembers errors on the way and, when no resolver answers,
 * wraps the last of them in a client error that quotes the param through ResolveParam::String.
 */
#include "cloudsdk/sdk/endpoints/resolver.h"

#include <fmt/printf.h>

#include <nlohmann/json.hpp>

#include "cloudsdk/sdk/errors/errors.h"
#include "cloudsdk/sdk/utils/debug.h"

namespace cloudsdk::endpoints {

std::string ResolveParam::String() const {
  nlohmann::ordered_json object = {{"Domain", Domain},
                                   {"Product", Product},
                                   {"RegionId", RegionId},
                                   {"LocationProduct", LocationProduct},
                                   {"LocationEndpointType", LocationEndpointType}};
  std::string text;
  // dump() throws when a field is not valid UTF-8; the failure then becomes the returned text, so
  // building a log line or an error message does not itself throw.
  try {
    text = object.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::string("ResolveParam.String() process error:") + e.what();
  }
  // Escaped as the platform's JSON encoder does, so the text is safe inside HTML.
  std::string escaped;
  for (char c : text) {
    if (c == '<') {
      escaped += "\\u003c";
    } else if (c == '>') {
      escaped += "\\u003e";
    } else if (c == '&') {
      escaped += "\\u0026";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

const std::vector<std::unique_ptr<Resolver>>& GetAllResolvers() {
  static const std::vector<std::unique_ptr<Resolver>> resolvers = [] {
    std::vector<std::unique_ptr<Resolver>> list;
    list.push_back(std::make_unique<LocationResolver>());
    list.push_back(std::make_unique<LocalRegionalResolver>());
    list.push_back(std::make_unique<LocalGlobalResolver>());
    return list;
  }();
  return resolvers;
}

base::Result<std::string> Resolve(const ResolveParam& param) {
  std::optional<base::Error> kept;
  for (const auto& resolver : GetAllResolvers()) {
    Resolution resolution = resolver->TryResolve(param);
    // A later error replaces an earlier one, but a resolver without an error does not clear it. If
    // the location query fails and a local table answers, the host is returned and the error is
    // dropped.
    if (resolution.error) kept = resolution.error;
    if (resolution.supported) {
      utils::SdkDebug()("resolve endpoint with %s\n", param.String());
      utils::SdkDebug()("\t%s by resolver(%s)\n", resolution.endpoint, resolver->GetName());
      return resolution.endpoint;
    }
  }
  return base::Fail(errors::NewClientError(
      errors::CanNotResolveEndpointErrorCode,
      fmt::sprintf(std::string(errors::CanNotResolveEndpointErrorMessage), param.String(), ""),
      kept));
}

}  // namespace cloudsdk::endpoints
