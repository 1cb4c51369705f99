/*
 * Answers key lookups from two layers, the bound flags in pflags_ and the decoded file in config_,
 * and carries settings between the file and those layers. Both layers hold lower-case keys and Get
 * lower-cases the key before find, so a new way in has to do the same. Reading runs from
 * getConfigFile through unmarshalReader into config_; writing collects AllKeys with their current
 * values, encodes them and only then touches the disk. A path once found stays in config_file_, so
 * search directories added afterwards have no effect until the name is set again.
 */
#include "util/viper/viper.h"

#include <set>

#include "base/strconv.h"
#include "util/viper/errors.h"
#include "util/viper/log.h"
#include "util/viper/path.h"

namespace viper {
namespace {

// Every key of the map lower-cased, nested maps included; lists are not
// entered.
void insensitiviseMap(Map& map) {
  // A second map is filled because a key cannot be renamed in place. Where two keys differ only in
  // case, the one visited later replaces the other.
  Map out;
  for (auto& [key, value] : map) {
    if (Map* sub = value.get<Map>()) insensitiviseMap(*sub);
    out[base::ToLowerAscii(key)] = std::move(value);
  }
  map = std::move(out);
}

// The innermost map along the path, creating maps where a part is missing or
// holds anything else.
Map& deepSearch(Map& map, const std::vector<std::string>& path, size_t count) {
  Map* node = &map;
  for (size_t i = 0; i < count; ++i) {
    Value& next = (*node)[path[i]];
    // A scalar in the way is lost: with {a: 1} and the path a, b, the 1 gives way to an empty map
    // that can hold b.
    if (!next.is<Map>()) next = Map{};
    node = next.get<Map>();
  }
  return *node;
}

// A shadowed nested key: some proper prefix of it holds a non-map value.
bool isPathShadowedInDeepMap(const Map& map, const std::vector<std::string>& parts) {
  const Map* node = &map;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    auto it = node->find(parts[i]);
    if (it == node->end() || it->second.absent()) return false;
    node = it->second.get<Map>();
    // For the key "a.b" and the map {a: 5}, the walk meets the 5 where it needs a map, so a is
    // what shadows the key.
    if (node == nullptr) return true;
  }
  return false;
}

// Gives the flag's text the type its name calls for. Text that does not parse becomes 0, false or
// an empty list instead of an error, and a type not tested here stays text.
Value FlagToValue(const FlagValue& flag) {
  std::string type = flag.ValueType();
  std::string text = flag.ValueString();
  if (type == "int" || type == "int8" || type == "int16" || type == "int32" || type == "int64") {
    return MachineInt{base::ParseInt(text, 0).value_or(0)};
  }
  if (type == "bool") return base::ParseBool(text).value_or(false);
  if (type == "stringSlice") {
    // The list arrives in brackets, so "[a,b]" is cut to "a,b" before it is split as CSV.
    std::string_view inner = text;
    if (inner.starts_with('[')) inner.remove_prefix(1);
    if (inner.ends_with(']')) inner.remove_suffix(1);
    return readAsCSV(inner).value_or(StringList{});
  }
  return text;
}

// Adds the full name of each leaf below map. A prefix that is already a key, such as a flag bound
// to "a", hides the whole subtree, so "a.b" from the file is not listed; an empty map adds
// nothing.
void flattenAndMergeMap(std::set<std::string>& keys, const Map& map, const std::string& prefix,
                        const std::string& delim) {
  if (!prefix.empty() && keys.contains(prefix)) return;
  for (const auto& [key, value] : map) {
    std::string full = prefix.empty() ? key : prefix + delim + key;
    if (const Map* sub = value.get<Map>()) {
      flattenAndMergeMap(keys, *sub, full, delim);
    } else {
      keys.insert(base::ToLowerAscii(full));
    }
  }
}

}  // namespace

Viper::Viper() : fs_(&OsFileSystem()) {}

base::Result<void> Viper::BindFlagValue(std::string_view key, std::unique_ptr<FlagValue> flag) {
  if (flag == nullptr) {
    return base::Fail(base::ErrorKind::kInvalidArgument, "flag for " + Quote(key) + " is nil");
  }
  pflags_[base::ToLowerAscii(key)] = std::move(flag);
  return {};
}

// The result has at least one part, which callers rely on when they use parts.back() and size() -
// 1: "a.b" gives "a" and "b", and "" gives one empty part. The delimiter must not be empty, or
// start would stop advancing.
std::vector<std::string> Viper::Split(std::string_view key) const {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t at = key.find(key_delim_, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(key.substr(start));
      return parts;
    }
    parts.emplace_back(key.substr(start, at - start));
    start = at + key_delim_.size();
  }
}

std::string Viper::Join(const std::vector<std::string>& parts, size_t count) const {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += (i > 0 ? key_delim_ : "") + parts[i];
  return out;
}

Value Viper::Get(std::string_view key) const { return find(base::ToLowerAscii(key)); }

// Expects a lower-case key. The order of the steps is the precedence: a changed flag, the file,
// then the flag's default, with a shadow check before each of the last two.
Value Viper::find(const std::string& key) const {
  std::vector<std::string> parts = Split(key);
  const bool nested = parts.size() > 1;
  auto flag = pflags_.find(key);
  if (flag != pflags_.end() && flag->second->HasChanged()) return FlagToValue(*flag->second);
  // A flag bound to "a" makes "a" a single value, so "a.b" is absent even if the file has it,
  // unless "a.b" is itself a changed flag.
  if (nested && isPathShadowedInFlatMap(parts)) return {};
  if (Value found = searchMapWithPathPrefixes(config_, parts, 0); !found.absent()) return found;
  // With a: 5 in the file, the default of a flag bound to "a.b" must not show through.
  if (nested && isPathShadowedInDeepMap(config_, parts)) return {};
  if (flag != pflags_.end()) return FlagToValue(*flag->second);
  return {};
}

// Tests proper prefixes only, "a" and "a.b" for "a.b.c". Being bound is enough; the flag need not
// have changed.
bool Viper::isPathShadowedInFlatMap(const std::vector<std::string>& parts) const {
  for (size_t i = 1; i < parts.size(); ++i) {
    if (pflags_.contains(Join(parts, i))) return true;
  }
  return false;
}

// The longest joined prefix of the parts found in the map wins, so a key
// written with the delimiter inside one name is found as well as a nested one.
Value Viper::searchMapWithPathPrefixes(const Map& map, const std::vector<std::string>& parts,
                                       size_t first) const {
  if (first == parts.size()) return map;
  // For the parts a, b, c the names tried are "a.b.c", "a.b" and "a". A match on "a.b" leaves c to
  // be looked up in its map.
  for (size_t end = parts.size(); end > first; --end) {
    std::string prefix;
    for (size_t i = first; i < end; ++i) prefix += (i > first ? key_delim_ : "") + parts[i];
    auto it = map.find(base::ToLowerAscii(prefix));
    if (it == map.end()) continue;
    if (end == parts.size()) return it->second;
    if (const Map* sub = it->second.get<Map>()) {
      // An absent result does not end the search; the loop goes on to a shorter prefix, which may
      // lead to the key by another route.
      if (Value found = searchMapWithPathPrefixes(*sub, parts, end); !found.absent()) return found;
    }
  }
  return {};
}

std::vector<std::string> Viper::AllKeys() const {
  std::set<std::string> keys;
  for (const auto& [key, flag] : pflags_) {
    std::vector<std::string> parts = Split(key);
    bool shadowed = false;
    // This works because pflags_ is sorted and a prefix sorts before its extensions: "a" is
    // already in keys when "a.b" is reached.
    for (size_t i = 1; i < parts.size() && !shadowed; ++i) shadowed = keys.contains(Join(parts, i));
    if (!shadowed) keys.insert(base::ToLowerAscii(key));
  }
  // Has to follow the flags, whose names in keys decide which file subtrees are hidden.
  flattenAndMergeMap(keys, config_, "", key_delim_);
  return {keys.begin(), keys.end()};
}

Map Viper::AllSettings() const {
  Map settings;
  for (const std::string& key : AllKeys()) {
    Value value = Get(key);
    // A listed key can still have no value, for example a YAML null in the file.
    if (value.absent()) continue;
    std::vector<std::string> parts = Split(key);
    // The count stops before the last part, so "a.b.c" gets the map at a, b and sets c in it.
    deepSearch(settings, parts, parts.size() - 1)[base::ToLowerAscii(parts.back())] =
        std::move(value);
  }
  return settings;
}

void Viper::AddConfigPath(std::string_view dir) {
  if (dir.empty()) return;
  std::string absolute = absPathify(dir);
  Log(LogLevel::kInfo, {"adding", absolute, "to paths to search"});
  for (const std::string& known : config_paths_) {
    if (known == absolute) return;
  }
  config_paths_.push_back(std::move(absolute));
}

void Viper::SetConfigName(std::string_view name) {
  // Clearing the path makes the next getConfigFile search under the new name.
  config_name_ = name;
  config_file_.clear();
}

void Viper::SetConfigType(std::string_view type) { config_type_ = type; }

void Viper::SetConfigFile(std::string_view path) {
  if (!path.empty()) config_file_ = path;
}

// The directory order outranks the extension order: a config.hcl in the first directory is taken
// before a config.json in the second.
base::Result<std::string> Viper::findConfigFile() const {
  Log(LogLevel::kInfo, {"Searching for config in ", BracketList(config_paths_)});
  for (const std::string& dir : config_paths_) {
    Log(LogLevel::kDebug, {"Searching for config in ", dir});
    for (std::string_view ext : SupportedExts) {
      std::string logged = JoinPath(dir, config_name_ + "." + std::string(ext));
      Log(LogLevel::kDebug, {"Checking for", logged});
      // For the empty extension the logged name ends in a dot, "config.", while the file looked
      // for is plain "config".
      std::string candidate = ext.empty() ? JoinPath(dir, config_name_) : logged;
      if (fs_->Stat(candidate) == PathStatus::kExists) {
        Log(LogLevel::kDebug, {"Found: ", candidate});
        return candidate;
      }
    }
  }
  return base::Fail(FileNotFoundError(config_name_, config_paths_));
}

// Remembers a successful search, so the type and the content come from the same file. A failure is
// not remembered, and the next call searches again.
base::Result<std::string> Viper::getConfigFile() {
  if (!config_file_.empty()) return config_file_;
  auto found = findConfigFile();
  if (found) config_file_ = *found;
  return found;
}

std::string Viper::getConfigType() {
  if (!config_type_.empty()) return config_type_;
  auto file = getConfigFile();
  if (!file) return "";
  std::string_view path = *file;
  size_t slash = path.rfind('/');
  // Only the last path component is examined, so the dot in "/etc/app.d/config" is not taken for
  // the start of an extension.
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  return std::string(name.substr(dot + 1));
}

base::Result<void> Viper::ReadInConfig() {
  Log(LogLevel::kInfo, {"Attempting to read in config file"});
  auto file = getConfigFile();
  if (!file) return base::Fail(file.error());
  Log(LogLevel::kDebug, {"Reading file: ", *file});
  auto text = fs_->ReadFile(*file);
  if (!text) return base::Fail(text.error());
  auto map = unmarshalReader(*text);
  if (!map) return base::Fail(map.error());
  // Assigned last, so a failure in any step above leaves the previous file layer in place.
  config_ = std::move(*map);
  return {};
}

// Decodes by type into nested maps. A type that matches no branch leaves the empty map, which
// counts as success.
base::Result<Map> Viper::unmarshalReader(std::string_view text) {
  std::string type = base::ToLowerAscii(getConfigType());
  Decoded decoded = Map{};
  if (type == "yaml" || type == "yml") {
    decoded = ReadYaml(text);
  } else if (type == "json") {
    decoded = ReadJson(text);
  } else if (type == "hcl") {
    decoded = ReadHcl(text);
  } else if (type == "toml") {
    decoded = ReadToml(text);
  } else if (type == "properties" || type == "props" || type == "prop") {
    auto doc = Properties::Load(text);
    properties_.reset();
    if (!doc) return base::Fail(ParseError(doc.error()));
    // The parsed document is kept because marshalWriter later sets the current values in it
    // instead of starting from an empty one.
    properties_ = std::move(*doc);
    for (const auto& [key, value] : properties_->entries()) {
      std::vector<std::string> parts = Split(key);
      deepSearch(*decoded, parts, parts.size() - 1)[base::ToLowerAscii(parts.back())] = value;
    }
  }
  if (!decoded) return base::Fail(ParseError(decoded.error()));
  // Lookups use lower-case keys, so a name left as "Host" would not be found.
  insensitiviseMap(*decoded);
  return std::move(*decoded);
}

base::Result<std::string> Viper::marshalWriter(const std::string& type) {
  Encoded encoded;
  if (type == "json") {
    encoded = WriteJson(AllSettings());
  } else if (type == "toml") {
    encoded = WriteToml(AllSettings());
  } else if (type == "yaml" || type == "yml") {
    encoded = WriteYaml(AllSettings());
  } else if (type == "hcl") {
    encoded = WriteHcl(AllSettings());
  } else if (type == "properties" || type == "props" || type == "prop") {
    if (!properties_) properties_.emplace();
    for (const std::string& key : AllKeys()) properties_->Set(key, GetString(key));
    encoded = properties_->Write();
  } else {
    return base::Fail(UnsupportedTypeError(type));
  }
  if (!encoded) return base::Fail(MarshalError(encoded.error()));
  return std::move(*encoded);
}

base::Result<void> Viper::WriteConfigAs(const std::string& filename) {
  Log(LogLevel::kInfo, {"Attempting to write configuration to file."});
  // The format follows the store's type, not the extension of filename. With no type set, this may
  // search for the configuration file to learn it.
  auto text = marshalWriter(getConfigType());
  if (!text) return base::Fail(text.error());
  return fs_->WriteFile(filename, *text, 0600);
}

}  // namespace viper
