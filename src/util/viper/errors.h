// The error details of the configuration store, reached with
// base::Error::detail<T>(). Each error's message is the full user-facing text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace viper {

// A file that does not parse as its type: "While parsing config: <reason>".
struct ConfigParseError : base::ErrorDetail {
  explicit ConfigParseError(std::string reason) : err(std::move(reason)) {}
  std::string err;
};

// Settings that cannot be encoded: "While marshaling config: <reason>".
struct ConfigMarshalError : base::ErrorDetail {
  explicit ConfigMarshalError(std::string reason) : err(std::move(reason)) {}
  std::string err;
};

// No candidate file in any search directory.
struct ConfigFileNotFoundError : base::ErrorDetail {
  ConfigFileNotFoundError(std::string n, std::string l)
      : name(std::move(n)), locations(std::move(l)) {}
  std::string name;
  std::string locations;  // "[dir1 dir2]"
};

// A write asked for a type that no writer knows; nothing was written.
struct UnsupportedConfigError : base::ErrorDetail {
  explicit UnsupportedConfigError(std::string t) : type(std::move(t)) {}
  std::string type;
};

base::Error ParseError(std::string reason);
base::Error MarshalError(std::string reason);
base::Error FileNotFoundError(std::string name, const std::vector<std::string>& paths);
base::Error UnsupportedTypeError(std::string type);

}  // namespace viper
