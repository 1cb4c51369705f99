/*
 * Registers the root flags on a flag set, binding each to a field of the settings record passed
 * in.
 */
#include "cmd/vemocmd/app/options/root_flags.h"

namespace app {

void AddFlags(cli::FlagSet& flags, settings::RootConfiguration& config) {
  flags.String(&config.AccessId, "access_id", "i", "", "access id for authentication");
  flags.String(&config.AccessKey, "access_key", "k", "", "access key for authentication");
  // The API version, region, endpoint and authentication type have non-empty defaults; the
  // remaining strings default to empty. The shorthand -v is also claimed by the logger's verbosity
  // flag, with another meaning.
  flags.String(&config.ApiVersion, "api_version", "V", "2017-10-23",
               "api version for talvex authentication");
  flags.String(&config.RegionId, "region_id", "r", "region-east-1",
               "region id for talvex authentication");
  flags.String(&config.Endpoint, "endpoint", "e", settings::kDefaultEndpoint,
               "endpoint of api server");
  flags.String(&config.AuthType, "authentication", "a", "zot", "authentication type");
  flags.String(&config.ConfigFile, "config", "c", "", "config file");
  flags.Bool(&config.ShowVersion, "version", "v", false, "show version");
}

}  // namespace app
