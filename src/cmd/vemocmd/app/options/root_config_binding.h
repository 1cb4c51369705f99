// The root settings bound to the configuration store.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/flag.h"
#include "util/viper/viper.h"
#include "vemocmd/settings/root_configuration.h"

namespace app {

// The store's view of one parser flag; the flag must outlive the store.
class pflagValue : public viper::FlagValue {
 public:
  explicit pflagValue(const cli::Flag* flag) : flag_(flag) {}
  bool HasChanged() const override { return flag_->HasChanged(); }
  std::string Name() const override { return flag_->Name(); }
  std::string ValueString() const override { return flag_->ValueString(); }
  std::string ValueType() const override { return flag_->ValueType(); }

 private:
  const cli::Flag* flag_;
};

// Binds the key to the flag; refused with "flag for %q is nil" without one.
base::Result<void> BindPFlag(viper::Viper& store, std::string_view key, const cli::Flag* flag);

// Prepares the store for the tool's configuration file ("config" in
// "$HOME/.vemo/", always TOML), binds the six settings keys to the flags of
// that name in `flags`, and reads the file; a missing or broken file leaves
// the file layer empty, silently.
void InitConfig(viper::Viper& store, const cli::FlagSet& flags);

// The detail of an error reading the file named by --config.
class ConfigFileError : public base::ErrorDetail {};

// Re-reads the file named by ConfigFile when it is set, then fills the six
// bound fields from the store. An unreadable file fails with the store's
// error and a ConfigFileError, and leaves the fields as they were.
base::Result<void> ParseConfigFromViper(settings::RootConfiguration& config, viper::Viper& store);

}  // namespace app
