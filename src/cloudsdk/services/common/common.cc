/*
 * Routes loosely typed values into a service client's public fields by name, and words the error
 * for a reply member of the wrong shape. Endpoint data takes the same by-name path as a single
 * property.
 */
#include "cloudsdk/services/common/common.h"

namespace cloudsdk::services {
namespace {

// The pointer form of any_cast yields null on a type mismatch instead of throwing. The match is
// exact: a std::any holding a const char* does not set a std::string field.
template <class T>
void SetIf(T& field, const std::any& value) {
  if (const T* typed = std::any_cast<T>(&value)) field = *typed;
}

}  // namespace

void SetClientProperty(sdk::Client& client, std::string_view propertyName,
                       const std::any& propertyValue) {
  if (propertyName == "EndpointMap") {
    SetIf(client.EndpointMap, propertyValue);
  } else if (propertyName == "EndpointType") {
    SetIf(client.EndpointType, propertyValue);
  } else if (propertyName == "Network") {
    SetIf(client.Network, propertyValue);
  } else if (propertyName == "Domain") {
    SetIf(client.Domain, propertyValue);
  }
}

base::Error ReplyMismatch(const base::JsonMismatch& mismatch) {
  // Any shape other than a list is reported as "{".
  const char* open = mismatch.shape == base::JsonShape::kList ? "[" : "{";
  return base::Error(base::ErrorKind::kParse, std::string(mismatch.key) + ": expect " + open +
                                                  " or n, but found " + mismatch.value.type_name());
}

void SetEndpointDataToClient(sdk::Client& client, const sdk::StringMap& endpointMap,
                             const std::string& endpointType) {
  // The map is copied into a temporary std::any, so the caller's table is not changed.
  SetClientProperty(client, "EndpointMap", endpointMap);
  SetClientProperty(client, "EndpointType", endpointType);
}

}  // namespace cloudsdk::services
