// The INI reader of the credentials file: "[section]" lines, "key = value"
// (or "key: value") lines, whole-line comments starting with ";" or "#", and
// blank lines. Keys and values are trimmed; a value wrapped in one pair of
// double quotes loses them. Keys before the first section belong to the
// section "DEFAULT". A section named twice is kept twice; lookups find the
// first.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace cloudsdk::provider {

class IniSection {
 public:
  explicit IniSection(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  // The key's value, or an error naming the key.
  base::Result<std::string> GetKey(const std::string& key) const;
  // The key's value when present.
  std::optional<std::string> Find(const std::string& key) const;
  void Set(std::string key, std::string value);

 private:
  std::string name_;
  std::vector<std::pair<std::string, std::string>> keys_;
};

class IniFile {
 public:
  static base::Result<IniFile> Load(const std::string& path);
  static base::Result<IniFile> Parse(const std::string& text);
  // The first section of that name, or an error naming it.
  base::Result<IniSection> GetSection(const std::string& name) const;

 private:
  std::vector<IniSection> sections_;
};

}  // namespace cloudsdk::provider
