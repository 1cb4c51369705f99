// The settings every platform command receives.
//
// A plain record: the command layer binds its fields to the root flags and to
// the configuration store; everything below reads it. Copy it freely; one
// instance must not be written while another thread reads it.
#pragma once

#include <string>

namespace settings {

// The platform's public API endpoint, the default of --endpoint.
inline constexpr const char* kDefaultEndpoint = "api.vemo.example.com";

struct RootConfiguration {
  std::string AccessId;
  std::string AccessKey;
  std::string Endpoint;
  std::string ApiVersion;
  std::string RegionId;
  std::string AuthType;
  std::string ConfigFile;
  bool ShowVersion = false;
};

}  // namespace settings
