/*
 * Asks the location service for the host of a product in a region and remembers the answer.
 * TryResolve first looks in the shared endpoint cache; on a miss or an expired entry it sends a
 * DescribeEndpoints query through the caller's CommonApi and has EndpointOfReply decode the body.
 * Only a non-empty host is cached and returned as supported. Transport and decoding errors travel
 * back in the Resolution, while a reply without a host is simply no answer.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/strconv.h"
#include "cloudsdk/sdk/endpoints/cache.h"
#include "cloudsdk/sdk/endpoints/resolver.h"
#include "cloudsdk/sdk/endpoints/settings.h"
#include "cloudsdk/sdk/errors/errors.h"

namespace cloudsdk::endpoints {
namespace {

// The reply's member of that name, matched without regard to case.
const nlohmann::json* Member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  // nlohmann::json iterates object keys in sorted order, so when several keys differ only in case
  // the one that sorts first wins: "ENDPOINT" is taken before "Endpoint".
  for (const auto& [key, value] : object.items()) {
    if (base::ToLowerAscii(key) == base::ToLowerAscii(name)) return &value;
  }
  return nullptr;
}

// The decoder's error for a value of another kind than its field's.
base::Error DecodeError(const nlohmann::json& value, std::string_view field,
                        std::string_view type) {
  return base::JsonUnmarshalError(
      base::DescribeJsonKind(value),
      fmt::format("Go struct field GetEndpointResponse.{} of type {}", field, type));
}

// The first endpoint's host of a GetEndpointResponse body, "" when the reply
// names none; an error when the body does not decode into that record.
base::Result<std::string> EndpointOfReply(const std::string& body) {
  nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
  if (reply.is_discarded()) {
    return base::Fail(base::ErrorKind::kParse, "json: the location reply is not JSON");
  }
  if (reply.is_null()) return "";
  if (!reply.is_object()) {
    return base::Fail(base::JsonUnmarshalError(base::DescribeJsonKind(reply),
                                               "Go value of type endpoints.GetEndpointResponse"));
  }
  // Types are checked before the success flag is looked at, so a member of the wrong kind is an
  // error even in a reply that reports failure. Null and absent members pass as unset.
  const nlohmann::json* success = Member(reply, "Success");
  if (success != nullptr && !success->is_null() && !success->is_boolean()) {
    return base::Fail(DecodeError(*success, "Success", "bool"));
  }
  const nlohmann::json* endpoints = Member(reply, "Endpoints");
  if (endpoints != nullptr && !endpoints->is_null() && !endpoints->is_object()) {
    return base::Fail(DecodeError(*endpoints, "Endpoints", "endpoints.EndpointsObj"));
  }
  const nlohmann::json* list = endpoints ? Member(*endpoints, "Endpoint") : nullptr;
  if (list != nullptr && !list->is_null() && !list->is_array()) {
    return base::Fail(DecodeError(*list, "Endpoints.Endpoint", "[]endpoints.EndpointObj"));
  }
  std::string host;
  if (list != nullptr && list->is_array()) {
    // Each element is type-checked, but only element 0 can supply the host. For
    // [{"Endpoint":"a"},{"Endpoint":5}] the result is a decode error, not "a"; for
    // [null,{"Endpoint":"b"}] it is "", because the null is skipped and index 1 never sets the
    // host.
    for (size_t i = 0; i < list->size(); ++i) {
      const nlohmann::json& element = (*list)[i];
      if (element.is_null()) continue;
      if (!element.is_object()) {
        return base::Fail(DecodeError(element, "Endpoints.Endpoint", "endpoints.EndpointObj"));
      }
      for (const char* text : {"Type", "Namespace", "Id", "SerivceCode", "Endpoint"}) {
        const nlohmann::json* value = Member(element, text);
        if (value != nullptr && !value->is_null() && !value->is_string()) {
          return base::Fail(
              DecodeError(*value, fmt::format("Endpoints.Endpoint.{}", text), "string"));
        }
        if (i == 0 && value != nullptr && value->is_string() &&
            std::string_view(text) == "Endpoint") {
          host = value->get<std::string>();
        }
      }
    }
  }
  bool succeeded = success != nullptr && success->is_boolean() && success->get<bool>();
  if (!succeeded || endpoints == nullptr || endpoints->is_null()) return "";
  return host;
}

}  // namespace

Resolution LocationResolver::TryResolve(const ResolveParam& param) const {
  if (param.LocationProduct.empty()) return {};
  // Product and region keep their case here, unlike in the local tables: "Shop" in "r1" gives the
  // key "Shop#r1".
  const std::string key = param.Product + "#" + param.RegionId;
  std::optional<std::string> cached = EndpointCache().Get(key);
  if (cached && !cached->empty() && !CheckCacheIsExpire(key)) return {*cached, true, {}};

  LocationService service = GetLocationService();
  auto request = requests::NewCommonRequest();
  request->Product = "Location";
  request->Version = "2015-06-12";
  request->ApiName = "DescribeEndpoints";
  // Resolution is for requests that name no host, so the query carries its own and does not need
  // resolving in turn.
  request->SetDomain(service.host);
  request->base().Method = "GET";
  request->SetScheme(service.scheme);
  auto& query = request->GetQueryParams();
  query["Id"] = param.RegionId;
  query["ServiceCode"] = param.LocationProduct;
  query["Type"] = param.LocationEndpointType.empty() ? "openAPI" : param.LocationEndpointType;

  auto response = param.CommonApi(request);
  if (!response) return {"", false, response.error()};
  // An unsuccessful reply is no answer rather than an error, so Resolve moves on to the next
  // resolver with nothing to keep as a cause.
  if (!(*response)->IsSuccess()) return {};
  auto endpoint = EndpointOfReply((*response)->GetHttpContentString());
  if (!endpoint) return {"", false, endpoint.error()};
  // Returning before the cache writes keeps an empty answer from being stored, so the next call
  // asks the service again.
  if (endpoint->empty()) return {};
  EndpointCache().Set(key, *endpoint);
  LastClearTimePerProduct().Set(key, NowSeconds());
  return {*endpoint, true, {}};
}

}  // namespace cloudsdk::endpoints
