// The settings every platform command receives, and the root flags that set them.
#pragma once

#include <string>

#include "cli/flag.h"

namespace viper {
class Viper;
}

namespace app {

// The platform's public API endpoint, the default of --endpoint.
inline constexpr const char* kDefaultEndpoint = "api.vemo.example.com";

// One record per process, made with the root command and shared by reference
// with every sub-command. The parser writes the root flags into the fields;
// the configuration store later overwrites the six bound ones.
struct RootConfiguration {
  std::string AccessId;
  std::string AccessKey;
  std::string Endpoint;
  std::string ApiVersion;
  std::string RegionId;
  std::string AuthType;
  std::string ConfigFile;
  bool ShowVersion = false;

  // Registers the eight root flags on flags, each bound to its field; the
  // record must outlive the flag set.
  void AddFlags(cli::FlagSet& flags);

  // Re-reads the file named by ConfigFile when it is set (an unreadable one
  // prints "Failed to read config: ..." and ends the process with -1), then
  // fills the six bound fields from the store.
  void ParseConfigFromViper(viper::Viper& store);
};

}  // namespace app
