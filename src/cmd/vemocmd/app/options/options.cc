/*
 * Registers the root flags on a flag set, binding each to a field of the root record.
 */
#include "cmd/vemocmd/app/options/options.h"

namespace app {

void RootConfiguration::AddFlags(cli::FlagSet& flags) {
  flags.String(&AccessId, "access_id", "i", "", "access id for authentication");
  flags.String(&AccessKey, "access_key", "k", "", "access key for authentication");
  // The non-empty defaults stand only here, since the record's strings start empty. The shorthand
  // -V is the API version, while -v shows the program's version.
  flags.String(&ApiVersion, "api_version", "V", "2017-10-23",
               "api version for talvex authentication");
  flags.String(&RegionId, "region_id", "r", "region-east-1", "region id for talvex authentication");
  flags.String(&Endpoint, "endpoint", "e", kDefaultEndpoint, "endpoint of api server");
  flags.String(&AuthType, "authentication", "a", "zot", "authentication type");
  flags.String(&ConfigFile, "config", "c", "", "config file");
  flags.Bool(&ShowVersion, "version", "v", false, "show version");
}

}  // namespace app
