/*
 * Turns the configuration file into an option map that commands can merge with their own options.
 * LoadConfig drives the work: readConfigFromFile finds the path, reads the text, has ParseIni
 * split it into sections and renames the credential keys to their canonical names, then
 * checkConfig tests the values against the option table. The first failure ends the load and no
 * partial map is returned. The functions share no state but the constant key table.
 */
#include "zibutil/lib/config.h"

#include <fmt/format.h>

#include "base/env.h"
#include "base/file.h"
#include "base/strconv.h"
#include "zibutil/lib/text.h"

namespace zibutil {
namespace {

base::Error ConfigError(std::string text) {
  return base::Error(base::ErrorKind::kInvalidArgument, std::move(text));
}

}  // namespace

const std::map<std::string, configOption>& CredOptionMap() {
  static const std::map<std::string, configOption> table = {
      {"language", {{"language", "Language"}, false, true, "", ""}},
      {"endpoint", {{"endpoint", "host"}, true, true, "", ""}},
      {"accessKeyID",
       {{"accessKeyID", "accessKeyId", "AccessKeyID", "AccessKeyId", "access_key_id", "access_id",
         "accessid", "access-key-id", "access-id"},
        true,
        false,
        "",
        ""}},
      {"accessKeySecret",
       {{"accessKeySecret", "AccessKeySecret", "access_key_secret", "access_key", "accesskey",
         "access-key-secret", "access-key"},
        true,
        false,
        "",
        ""}},
      {"stsToken",
       {{"stsToken", "ststoken", "STSToken", "sts_token", "sts-token"}, true, false, "", ""}},
      {"outputDir",
       {{"outputDir", "output-dir", "output_dir", "output_directory"},
        false,
        true,
        "工具生成的输出文件所在的目录",
        "the directory of the output files that the tool generates"}},
  };
  return table;
}

std::optional<std::string> getOptionNameByStr(std::string_view name) {
  for (const auto& [key, option] : CredOptionMap()) {
    for (const std::string& accepted : option.showNames) {
      if (base::EqualFoldAscii(accepted, name)) return key;
    }
  }
  return std::nullopt;
}

std::map<std::string, IniSection> ParseIni(std::string_view text) {
  std::map<std::string, IniSection> sections;
  IniSection discarded;
  // This pointer stays valid while sections are added, because a std::map does not move its nodes.
  // As "global" is entered here, a "[global]" line in the text counts as a repeat.
  IniSection* current = &sections["global"];
  while (!text.empty()) {
    size_t end = text.find('\n');
    // Without a further line end, end is npos: substr takes the whole rest and text becomes empty,
    // which ends the loop.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with('[')) {
      auto [section, made] = sections.try_emplace(std::string(Trim(line, " []")));
      // The lines of a repeated section still need somewhere to go; they land in this map, which
      // is not returned.
      discarded.clear();
      current = made ? &section->second : &discarded;
      continue;
    }
    size_t split = line.find('=');
    // "=" is tried first so that a value may contain colons: "endpoint=host:80" gives the key
    // "endpoint" and the value "host:80".
    if (split == std::string_view::npos) split = line.find(':');
    // With split at npos the whole line becomes the key. A blank line gives an empty key, which
    // matches no accepted name.
    std::string_view key = line.substr(0, split);
    std::string_view value = split == std::string_view::npos ? "" : line.substr(split + 1);
    (*current)[std::string(Trim(key))] = std::string(Trim(value));
  }
  return sections;
}

std::string ExpandHomeDir(const std::string& path) {
  // Both "~" alone and "~name/x" come back unchanged.
  if (path.size() < 2 || path[0] != '~' || (path[1] != '/' && path[1] != '\\')) return path;
  const std::string home = base::HomeDir();
  // substr(1) keeps the separator: with the home directory "/h", "~/a" becomes "/h/a".
  return home.empty() ? path : home + path.substr(1);
}

std::string DecideConfigFile(const std::string& configFile) {
  return ExpandHomeDir(configFile.empty() ? "~/.zibutilconfig" : configFile);
}

base::Result<OptionMapType> readConfigFromFile(const std::string& configFile) {
  auto text = base::ReadRegularFile(DecideConfigFile(configFile), base::kConfigFileLimit);
  if (!text) return base::Fail(text.error());
  auto sections = ParseIni(*text);
  auto credentials = sections.find(CREDSection);
  if (credentials == sections.end()) {
    return base::Fail(base::ErrorKind::kNotFound, std::string("Unable to find ") + CREDSection);
  }
  OptionMapType configMap;
  // If one setting appears under two spellings, the one that sorts last by bytes wins, whatever
  // their order in the file: "access_id" beats "accessKeyID" because "_" sorts after "K". Unknown
  // keys are dropped.
  for (const auto& [key, value] : credentials->second) {
    if (auto canonical = getOptionNameByStr(key)) configMap[*canonical] = value;
  }
  // Each bucket map is stored under its section name as a StringMap, not as text, so checkConfig
  // passes over it.
  for (const char* name : {BucketEndPointSection, BucketCnameSection}) {
    if (auto section = sections.find(name); section != sections.end()) {
      configMap[name] = StringMap(section->second.begin(), section->second.end());
    }
  }
  return configMap;
}

bool IsOneOfChoices(std::string_view choices, std::string_view value) {
  while (true) {
    const size_t slash = choices.find('/');
    // The comparison comes before the test for npos so that the last choice is tried too. For
    // "a/b" and "B", "a" fails, two characters are removed, and "b" matches.
    if (base::EqualFoldAscii(choices.substr(0, slash), value)) return true;
    if (slash == std::string_view::npos) return false;
    choices.remove_prefix(slash + 1);
  }
}

base::Result<void> checkConfig(const OptionMapType& configMap) {
  for (const auto& [key, value] : configMap) {
    const std::string* text = std::get_if<std::string>(&value);
    auto record = OptionMap().find(key);
    // Entries that are not text, and keys without a record in the option table, are accepted
    // unchecked.
    if (text == nullptr || record == OptionMap().end()) continue;
    const Option& option = record->second;
    if (option.optionType == OptionTypeInt64 && !base::ParseInt(*text, 10, 64)) {
      return base::Fail(ConfigError(fmt::format(
          "error value of option \"{}\", the value is: {} in config file, which needs int64 type",
          key, *text)));
    }
    if (option.optionType == OptionTypeAlternative) {
      // For a choice option, minVal holds the list of choices separated by "/".
      if (!IsOneOfChoices(option.minVal, *text)) {
        return base::Fail(ConfigError(fmt::format(
            "error value of option \"{}\", the value is: {} in config file, which is not anyone "
            "of {}",
            key, *text, option.minVal)));
      }
    }
  }
  return {};
}

base::Result<OptionMapType> LoadConfig(const std::string& configFile) {
  auto configMap = readConfigFromFile(configFile);
  if (!configMap) {
    // The error kind is kept so that callers can still tell the causes apart; just the message
    // gains the advice.
    return base::Fail(base::Error(
        configMap.error().kind(),
        fmt::format("Read config file error: {}, please try \"help config\" to set configuration "
                    "or use \"--config-file\" option",
                    configMap.error().message())));
  }
  if (auto checked = checkConfig(*configMap); !checked) return base::Fail(checked.error());
  return configMap;
}

}  // namespace zibutil
