// The readers and writers of the file formats the store knows. Readers give
// the document as nested maps with its keys as written; writers take the
// store's settings. Failures carry the reader's or writer's own reason.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/viper/value.h"

namespace viper {

using Decoded = std::expected<Map, std::string>;
using Encoded = std::expected<std::string, std::string>;

Decoded ReadToml(std::string_view text);
// Plain keys first, then tables, each group in key order; a table's entries
// are indented two spaces more than its header.
Encoded WriteToml(const Map& settings);

Decoded ReadJson(std::string_view text);
// Indented by two spaces, no line break at the end.
Encoded WriteJson(const Map& settings);

Decoded ReadYaml(std::string_view text);
Encoded WriteYaml(const Map& settings);

// The subset the store writes: "key = value" pairs, "name { ... }" blocks
// (labels as nested names), strings, numbers, booleans, lists and inline
// objects, with "#", "//" and "/* */" comments.
Decoded ReadHcl(std::string_view text);
Encoded WriteHcl(const Map& settings);

// A properties document: "key = value" lines in the order first seen, with
// "${key}" references to other keys of the document expanded on loading.
class Properties {
 public:
  static std::expected<Properties, std::string> Load(std::string_view text);

  // Replaces the value of a known key in place, or appends the key.
  void Set(const std::string& key, std::string value);
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  std::string Write() const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace viper
