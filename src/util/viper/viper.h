// Viper is the layered configuration store.
//
// A caller asks for a key such as "talvex.region_id"; the store answers from
// the first layer that holds it: a bound flag given on the command line, then
// the configuration file, then the bound flag's default. Keys are
// case-insensitive and nested, their parts separated by ".". The getters never
// fail: an absent or unconvertible value gives the zero value of the asked
// type. The file side (search, reading, writing) goes through the operating
// system's FileSystem.
//
// A store is used by one thread at a time; it has no locking. Flag values are
// read through FlagValue at every lookup, so a lookup after the command line
// was parsed sees the parsed values.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "util/viper/codecs.h"
#include "util/viper/file_system.h"
#include "util/viper/value.h"

namespace viper {

// How the store sees one command-line flag.
class FlagValue {
 public:
  virtual ~FlagValue() = default;
  // Whether the flag was given on the command line.
  virtual bool HasChanged() const = 0;
  // The flag's long name.
  virtual std::string Name() const = 0;
  // The current value as text; the default for an unchanged flag.
  virtual std::string ValueString() const = 0;
  // "string", "bool", "int", "int8", ..., "int64", "stringSlice", ...
  virtual std::string ValueType() const = 0;
};

// The extensions the file search tries, in order; "" is the bare name.
inline constexpr std::string_view SupportedExts[] = {"json",  "toml", "yaml", "yml", "properties",
                                                     "props", "prop", "hcl",  ""};

class Viper {
 public:
  // Key delimiter ".", configuration name "config", the operating system's
  // file system, empty layers.
  Viper();

  // Binds the lower-cased key to the flag, replacing an earlier binding.
  // Fails with "flag for %q is nil" when there is no flag.
  base::Result<void> BindFlagValue(std::string_view key, std::unique_ptr<FlagValue> flag);

  // The value found for the key, absent when no layer holds it.
  Value Get(std::string_view key) const;
  std::string GetString(std::string_view key) const { return ToString(Get(key)); }
  bool GetBool(std::string_view key) const { return ToBool(Get(key)); }
  std::int64_t GetInt(std::string_view key) const { return ToInt(Get(key)); }
  StringList GetStringSlice(std::string_view key) const { return ToStringSlice(Get(key)); }
  StringMap GetStringMapString(std::string_view key) const { return ToStringMapString(Get(key)); }
  bool IsSet(std::string_view key) const { return !Get(key).absent(); }

  // Every key any layer holds, lower-case, sorted.
  std::vector<std::string> AllKeys() const;
  // Every key's current value, as nested maps.
  Map AllSettings() const;

  // Appends a search directory ("$HOME" and a leading "$VAR" expanded, made
  // absolute); "" and repeats are ignored.
  void AddConfigPath(std::string_view dir);
  // Replaces the configuration name and clears the found or explicit file.
  void SetConfigName(std::string_view name);
  void SetConfigType(std::string_view type);
  // A non-empty path names the file, so no search is made.
  void SetConfigFile(std::string_view path);

  // Finds and reads the configuration file; the file layer is replaced only
  // when the file was read and decoded.
  base::Result<void> ReadInConfig();
  // Writes all settings in the store's type to the file, replacing it as a
  // whole with mode 0600. An unknown type is refused before anything is
  // written.
  base::Result<void> WriteConfigAs(const std::string& filename);

 private:
  std::vector<std::string> Split(std::string_view key) const;
  std::string Join(const std::vector<std::string>& parts, size_t count) const;
  Value find(const std::string& key) const;
  Value searchMapWithPathPrefixes(const Map& map, const std::vector<std::string>& parts,
                                  size_t first) const;
  bool isPathShadowedInFlatMap(const std::vector<std::string>& parts) const;

  base::Result<std::string> getConfigFile();
  std::string getConfigType();
  base::Result<std::string> findConfigFile() const;
  base::Result<Map> unmarshalReader(std::string_view text);
  base::Result<std::string> marshalWriter(const std::string& type);

  std::string key_delim_ = ".";
  std::vector<std::string> config_paths_;
  const FileSystem* fs_;
  std::string config_name_ = "config";
  std::string config_file_;
  std::string config_type_;
  Map config_;
  std::map<std::string, std::unique_ptr<FlagValue>> pflags_;
  std::optional<Properties> properties_;
};

}  // namespace viper
