/*
 * Reads INI text into an ordered list of sections, each holding its keys in order of first
 * appearance. Load reads the whole file and hands it to Parse, which stops at the first malformed
 * line with its number. Lookups are linear, compare names exactly and return copies.
 */
#include "cloudsdk/sdk/auth/credentials/provider/ini.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace cloudsdk::provider {
namespace {

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  size_t start = text.find_first_not_of(blanks);
  if (start == std::string::npos) return "";
  size_t end = text.find_last_not_of(blanks);
  return text.substr(start, end - start + 1);
}

}  // namespace

base::Result<std::string> IniSection::GetKey(const std::string& key) const {
  if (auto value = Find(key)) return *value;
  return base::Fail(base::ErrorKind::kNotFound,
                    "key \"" + key + "\" not exists in section \"" + name_ + "\"");
}

std::optional<std::string> IniSection::Find(const std::string& key) const {
  for (const auto& [k, v] : keys_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

void IniSection::Set(std::string key, std::string value) {
  // An existing key keeps its place and takes the new value, so the last of several equal keys in
  // a section wins.
  for (auto& [k, v] : keys_) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  keys_.emplace_back(std::move(key), std::move(value));
}

base::Result<IniFile> IniFile::Load(const std::string& path) {
  // Binary mode leaves Windows line ends as they are; Trim later removes the '\r'.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return base::Fail(base::ErrorKind::kIo, "open " + path + ": " + std::strerror(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad())
    return base::Fail(base::ErrorKind::kIo, "read " + path + ": " + std::strerror(errno));
  return Parse(text.str());
}

base::Result<IniFile> IniFile::Parse(const std::string& text) {
  IniFile file;
  // Keys that come before any header land here, and sections_.back() below is valid from the first
  // line on.
  file.sections_.emplace_back("DEFAULT");
  std::istringstream lines(text);
  std::string raw;
  int number = 0;
  while (std::getline(lines, raw)) {
    // Counted before blank and comment lines are skipped, so messages give the line's real
    // position.
    ++number;
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // The line is already trimmed, so a comment after the bracket also fails here. "[ dev ]"
      // names the section "dev".
      if (line.back() != ']') {
        return base::Fail(base::ErrorKind::kParse,
                          "unclosed section at line " + std::to_string(number) + ": " + line);
      }
      file.sections_.emplace_back(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    // The first delimiter of either kind splits the line: "a = b:c" gives key "a" and value "b:c".
    size_t delimiter = line.find_first_of("=:");
    if (delimiter == std::string::npos) {
      return base::Fail(base::ErrorKind::kParse, "key-value delimiter not found at line " +
                                                     std::to_string(number) + ": " + line);
    }
    std::string key = Trim(line.substr(0, delimiter));
    std::string value = Trim(line.substr(delimiter + 1));
    // The size test keeps a lone quote from counting as both ends. Blanks inside the quotes
    // survive, as trimming is already done.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    file.sections_.back().Set(std::move(key), std::move(value));
  }
  return file;
}

base::Result<IniSection> IniFile::GetSection(const std::string& name) const {
  for (const IniSection& section : sections_) {
    // With repeated headers of one name, the first section is returned.
    if (section.name() == name) return section;
  }
  return base::Fail(base::ErrorKind::kNotFound, "section \"" + name + "\" does not exist");
}

}  // namespace cloudsdk::provider
