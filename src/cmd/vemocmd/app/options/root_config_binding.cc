/*
 * Links the settings keys of the configuration store to the root flags and copies the resolved
 * values back into the root record. InitConfig has to run first, so that the store knows the flags
 * when ParseConfigFromViper asks for the keys.
 */
#include "cmd/vemocmd/app/options/root_config_binding.h"

#include <memory>

namespace app {
namespace {

struct Binding {
  const char* key;
  const char* flag;
};

// Each row pairs a dotted store key with a flag name. A new row also needs an assignment in
// ParseConfigFromViper, or its value never reaches the record.
constexpr Binding kBindings[] = {
    {"user.access_id", "access_id"},       {"user.access_key", "access_key"},
    {"talvex.endpoint", "endpoint"},       {"talvex.region_id", "region_id"},
    {"talvex.api_version", "api_version"}, {"system.authentication", "authentication"},
};

}  // namespace

base::Result<void> BindPFlag(viper::Viper& store, std::string_view key, const cli::Flag* flag) {
  if (flag == nullptr) return store.BindFlagValue(key, nullptr);
  return store.BindFlagValue(key, std::make_unique<pflagValue>(flag));
}

void InitConfig(viper::Viper& store, const cli::FlagSet& flags) {
  store.AddConfigPath("$HOME/.vemo/");
  store.SetConfigName("config");
  store.SetConfigType("toml");
  // The result is dropped, so a flag missing from the set leaves its key unbound without any
  // message.
  for (const Binding& b : kBindings) (void)BindPFlag(store, b.key, flags.Lookup(b.flag));
  (void)store.ReadInConfig();
}

base::Result<void> ParseConfigFromViper(settings::RootConfiguration& config, viper::Viper& store) {
  if (!config.ConfigFile.empty()) {
    store.SetConfigFile(config.ConfigFile);
    if (auto read = store.ReadInConfig(); !read) {
      return base::Fail(read.error().kind(), read.error().message(),
                        std::make_shared<ConfigFileError>());
    }
  }
  // These assignments replace what the parser wrote, so call this after parsing.
  config.ApiVersion = store.GetString("talvex.api_version");
  config.RegionId = store.GetString("talvex.region_id");
  config.Endpoint = store.GetString("talvex.endpoint");
  config.AuthType = store.GetString("system.authentication");
  config.AccessId = store.GetString("user.access_id");
  config.AccessKey = store.GetString("user.access_key");
  return {};
}

}  // namespace app
