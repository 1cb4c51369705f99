// The settings of an object-storage command: the options map that carries
// them (OptionMapType), the three getters that read it, and the option table
// (OptionMap) that gives each of the 39 keys its flags, kind, default, bounds
// or choices and help texts.
//
// The tables are built on first use and only read afterwards, so they may be
// read from any thread. An options map belongs to one run and is not locked.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "base/env.h"
#include "base/error.h"

namespace zibutil {

// A bucket name mapped to an endpoint or a custom domain name (the
// configuration file's "Bucket-Endpoint" and "Bucket-Cname").
using StringMap = std::map<std::string, std::string>;
// Text, flag, 64-bit integer, a platform integer that a caller puts in, a
// bucket map of the configuration file, or the filter words of a command line
// in their order ("--include", "*.txt", "--exclude", "a*").
using OptionValue =
    std::variant<std::string, bool, std::int64_t, int, StringMap, std::vector<std::string>>;
using OptionMapType = std::map<std::string, OptionValue>;

enum OptionType {
  OptionTypeString = 0,
  OptionTypeInt64 = 1,
  OptionTypeFlagTrue = 2,
  OptionTypeAlternative = 3
};

// One row of the option table (not a request option of the storage client).
struct Option {
  std::string name = {};       // the short flag ("-c"), or ""
  std::string nameAlias = {};  // the long flag ("--config-file")
  std::string def = {};        // the default, "" for none
  int optionType = OptionTypeString;
  std::string minVal = {};  // an integer's lower bound; a choice's values joined by "/"
  std::string maxVal = {};  // an integer's upper bound
  std::string helpChinese = {};
  std::string helpEnglish = {};
};

// The option table. A key without a row reads as the zero row: text, no default.
const std::map<std::string, Option>& OptionMap();
const Option& OptionOf(const std::string& key);

// The table's keys in the order of its rows.
const std::vector<std::string>& OptionKeys();

// "CH" when the first non-empty of LC_ALL, LC_MESSAGES and LANG starts with
// "zh_CN", else "EN"; decided once, from the process environment.
const std::string& DefaultLanguage();
std::string DecideDefaultLanguage(const base::Environment& env);
// The tool's version, carried by the user agent and the help of --version.
inline constexpr const char* vVersion = "1.4.3";

// The lower-cased language value that selects English texts.
inline constexpr const char* LEnglishLanguage = "en";

// The callers mostly ignore the errors and use the zero value that comes with them.
base::Result<bool> GetBool(const std::string& name, const OptionMapType& options);
base::Result<std::int64_t> GetInt(const std::string& name, const OptionMapType& options);
base::Result<std::string> GetString(const std::string& name, const OptionMapType& options);

// The value of a getter, or its zero value when the getter failed.
template <class T>
T ValueOr(base::Result<T> result) {
  return result ? *std::move(result) : T{};
}

}  // namespace zibutil
