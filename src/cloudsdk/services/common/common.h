// The API bindings of three cloud services (the virtual machines "ryx", the
// virtual networks "vpc", the container clusters "vqk") over the cloud-API
// client, the cloudsdk_services library. It is library-only: the tool links
// none of it (its commands send common requests through cloudsdk_sdk).
//
// What the bindings share: the results of their constructors and calls, one
// client template for the three services, the endpoint data of a service
// client, and the readers of reply members that typed reply records are
// built from.
#pragma once

#include <any>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/json_record.h"
#include "cloudsdk/sdk/client.h"
#include "cloudsdk/sdk/responses/fuzzy.h"

namespace cloudsdk::services {

// A constructor's client, returned also when its set-up failed.
template <class C>
struct ClientResult {
  std::shared_ptr<C> client;
  base::Result<void> err;
};

// A call's reply record, returned also when the send failed.
template <class R>
struct CallResult {
  std::shared_ptr<R> response;
  base::Result<void> err;
};

// The client of one service: the cloud-API client with nothing added. Its
// constructors set it up with a fixed key and then, whether that failed or
// not, hand it to `EndpointData`, which gives it the service's endpoint data.
// Like the cloud-API client, one client sends from one thread at a time.
template <void (*EndpointData)(sdk::Client&)>
class ServiceClient : public sdk::Client {
 public:
  static ClientResult<ServiceClient> NewClientWithAccessKey(const std::string& regionId,
                                                            const std::string& accessKeyId,
                                                            const std::string& accessKeySecret) {
    return Made([&](ServiceClient& client) {
      return client.InitWithAccessKey(regionId, accessKeyId, accessKeySecret);
    });
  }

  static ClientResult<ServiceClient> NewClientWithStsToken(const std::string& regionId,
                                                           const std::string& stsAccessKeyId,
                                                           const std::string& stsAccessKeySecret,
                                                           const std::string& stsToken) {
    return Made([&](ServiceClient& client) {
      return client.InitWithStsToken(regionId, stsAccessKeyId, stsAccessKeySecret, stsToken);
    });
  }

 private:
  template <class Init>
  static ClientResult<ServiceClient> Made(const Init& init) {
    auto client = std::make_shared<ServiceClient>();
    base::Result<void> err = init(*client);
    EndpointData(*client);
    return {client, err};
  }
};

// The endpoint data of a service without an endpoint table: none.
inline void NoEndpointData(sdk::Client&) {}

// Sets the client's public field of that name ("EndpointMap",
// "EndpointType", "Network" or "Domain") when the value has its type; any
// other name or type does nothing.
void SetClientProperty(sdk::Client& client, std::string_view propertyName,
                       const std::any& propertyValue);

// "EndpointMap" and "EndpointType" of a service client.
void SetEndpointDataToClient(sdk::Client& client, const sdk::StringMap& endpointMap,
                             const std::string& endpointType);

// A record member of the wrong kind: "<key>: expect { or n, but found
// <kind>" (or "[" for a list).
base::Error ReplyMismatch(const base::JsonMismatch& mismatch);

// How typed reply records are read: scalars leniently (responses/fuzzy.h),
// members by their exact key, absent or null records and lists left alone,
// and the first failure the read's.
inline constexpr base::JsonRules kReplyRules = {
    .mismatches = base::OnMismatch::kFirst,
    .scalars = base::Scalars::kLenient,
    .document_numbers = base::JsonNumbers::kFloat,
    .text = ReplyMismatch,
};
// The same with members matched as responses::FindMemberAnyCase does (the
// replies of other services).
inline constexpr base::JsonRules kAnyCaseReplyRules = [] {
  base::JsonRules rules = kReplyRules;
  rules.keys = base::KeyMatch::kExactThenCaseFree;
  return rules;
}();

// Reads a whole body as one JSON object into the record; null leaves the
// record alone.
template <class T>
base::Result<void> UnmarshalInto(std::string_view body, T& record, const base::JsonRules& rules) {
  base::Result<base::Json> doc = base::ParseJson(body);
  if (!doc) return base::Fail(doc.error());
  if (doc->is_null()) return {};
  if (!doc->is_object()) {
    return base::Fail(base::JsonUnmarshalError(doc->type_name(), "an object"));
  }
  return base::DecodeJson(*doc, record, rules);
}

}  // namespace cloudsdk::services
