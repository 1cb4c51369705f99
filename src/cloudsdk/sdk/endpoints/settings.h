// Where the location service is reached. A setting so that tests can point
// it at a loopback server; read on every location query.
#pragma once

#include <string>

namespace cloudsdk::endpoints {

struct LocationService {
  std::string scheme = "HTTPS";
  // The read-only endpoint; a "host:port" is accepted.
  std::string host = "location-readonly.corvanacloudapi.com";
};

LocationService GetLocationService();
void SetLocationService(LocationService service);

}  // namespace cloudsdk::endpoints
