// The configuration file of the command library: an INI file, by default
// ".zibutilconfig" in the home directory, whose section "Credentials" holds
// credentials, endpoint, language and output directory under several
// accepted spellings, and whose sections "Bucket-Endpoint" and
// "Bucket-Cname" map bucket names to endpoints and custom domain names.
//
// Reading never creates or changes the file. The key table is built on first
// use and only read afterwards; the functions are safe from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "zibutil/lib/options.h"

namespace zibutil {

inline constexpr const char* CREDSection = "Credentials";
inline constexpr const char* BucketEndPointSection = "Bucket-Endpoint";
inline constexpr const char* BucketCnameSection = "Bucket-Cname";

// One key of the file's "Credentials" section.
struct configOption {
  std::vector<std::string> showNames;  // the accepted names, compared without case
  bool cfInteractive = false;          // the config command asks for it
  bool reveal = false;
  std::string helpChinese;
  std::string helpEnglish;
};

// Canonical key (an option key) to its record; six entries.
const std::map<std::string, configOption>& CredOptionMap();

// The canonical key of the first accepted name equal to name without case.
std::optional<std::string> getOptionNameByStr(std::string_view name);

// An INI text as sections of trimmed keys and values. A line starting with
// "[" opens a section named by the line without surrounding blanks and
// brackets; any other line is split at its first "=", else its first ":",
// else is a key without value. Lines before the first section belong to
// "global"; only the first occurrence of a section counts; the last value of
// a key wins.
using IniSection = std::map<std::string, std::string>;
std::map<std::string, IniSection> ParseIni(std::string_view text);

// A path beginning with "~/" or "~\" with its "~" made the current user's
// home directory; any other path, or any path when the home directory is
// unknown, unchanged.
std::string ExpandHomeDir(const std::string& path);

// The path to read: "~/.zibutilconfig" for "", a leading "~/" or "~\" made
// the home directory; any other path unchanged.
std::string DecideConfigFile(const std::string& configFile);

// The file's settings: each canonical key it sets as text, and the two bucket
// maps when their sections exist.
base::Result<OptionMapType> readConfigFromFile(const std::string& configFile);
// Whether value is, without case, one of the "/"-separated choices.
bool IsOneOfChoices(std::string_view choices, std::string_view value);
// Integer options must hold base-10 integers, choice options one of their choices.
base::Result<void> checkConfig(const OptionMapType& configMap);
base::Result<OptionMapType> LoadConfig(const std::string& configFile);

}  // namespace zibutil
