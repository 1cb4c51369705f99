/*
 * Reads and writes properties text made of key and value lines. Load joins continued lines, splits
 * each into key and value, resolves backslash escapes and collects the pairs; only then does a
 * second pass replace "${key}" references, so a value may refer to a key defined further down.
 * Entries stay in order of first appearance, and Write emits them in that order with escapes
 * restored.
 */
#include <fmt/format.h>

#include <cstdlib>
#include <set>

#include "base/strconv.h"
#include "util/viper/codecs.h"

namespace viper {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// Logical lines: comments and blank lines dropped, continuations joined.
std::vector<std::string> LogicalLines(std::string_view text) {
  std::vector<std::string> natural;
  size_t i = 0;
  // The <= yields one more, empty line after a final line break. It is dropped as blank, or it
  // completes a continuation left open by the last line.
  while (i <= text.size()) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    natural.emplace_back(text.substr(i, end - i));
    // Takes "\r\n" as one line end, since a second, empty line would cut a continuation short.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
      ++end;
    }
    i = end + 1;
  }
  std::vector<std::string> logical;
  std::string current;
  bool continuing = false;
  for (std::string& line : natural) {
    size_t start = 0;
    while (start < line.size() && IsBlank(line[start])) ++start;
    std::string_view rest = std::string_view(line).substr(start);
    // A continuation line is exempt from this test, so a '#' at its start is ordinary text.
    if (!continuing && (rest.empty() || rest[0] == '#' || rest[0] == '!')) continue;
    // An odd run of trailing backslashes means the last one continues the line; an even run is
    // escaped backslashes only. Three leave two in the text and continue, two leave both and end
    // the line.
    size_t slashes = 0;
    while (slashes < rest.size() && rest[rest.size() - 1 - slashes] == '\\') ++slashes;
    continuing = slashes % 2 == 1;
    current += continuing ? rest.substr(0, rest.size() - 1) : rest;
    if (!continuing) {
      logical.push_back(std::move(current));
      current.clear();
    }
  }
  // Keeps the text gathered so far when the input ends right after a continuing backslash.
  if (!current.empty()) logical.push_back(std::move(current));
  return logical;
}

std::expected<std::string, std::string> Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is copied.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char e = s[++i];
    switch (e) {
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u': {
        // i is at the 'u', so i + 1 is at most s.size() and substr cannot throw; a short tail
        // shows up in the size check below.
        std::string hex(s.substr(i + 1, 4));
        char* end = nullptr;
        unsigned long code = std::strtoul(hex.c_str(), &end, 16);
        if (hex.size() != 4 || end != hex.c_str() + 4) {
          return std::unexpected("invalid unicode literal in " + std::string(s));
        }
        base::AppendRune(out, static_cast<char32_t>(code));
        // Skips the four digits; the loop's own increment then moves past the last one.
        i += 4;
        break;
      }
      default:
        out += e;
    }
  }
  return out;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Load merges duplicate keys before calling Expand, so the first match is the only one.
const std::string* Find(const Entries& entries, const std::string& key) {
  for (const auto& [k, v] : entries) {
    if (k == key) return &v;
  }
  return nullptr;
}

// The value with each "${key}" replaced by that key's expanded value.
std::expected<std::string, std::string> Expand(const Entries& entries, const std::string& value,
                                               std::set<std::string>& active) {
  // `active` holds the keys being expanded on the current chain of references. With a=1 and
  // b=${a}2, the value "${b}3" expands b, which expands a, and gives "123".
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    size_t open = value.find("${", i);
    size_t close = open == std::string::npos ? open : value.find('}', open + 2);
    // A "${" without a closing brace is literal text, along with everything after it.
    if (open == std::string::npos || close == std::string::npos) {
      out += value.substr(i);
      break;
    }
    out += value.substr(i, open - i);
    std::string name = value.substr(open + 2, close - open - 2);
    const std::string* target = Find(entries, name);
    if (target == nullptr) {
      // An unknown name leaves the reference in place, braces included.
      out += value.substr(open, close + 1 - open);
    } else {
      // A failed insert means the name is already on the chain, and following it would recurse
      // without end. It is erased once expanded so that siblings such as "${a}${a}" are not
      // mistaken for a cycle.
      if (!active.insert(name).second) return std::unexpected("circular reference in " + value);
      auto expanded = Expand(entries, *target, active);
      active.erase(name);
      if (!expanded) return expanded;
      out += *expanded;
    }
    i = close + 1;
  }
  return out;
}

std::string Escape(std::string_view s, bool key) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ' ') {
      // Load strips blanks before a value, so a leading space needs a backslash to survive; later
      // ones do not. In a key any space would end the key, so all are escaped.
      out += key || i == 0 ? "\\ " : " ";
    } else if (key && (c == '=' || c == ':' || c == '#' || c == '!')) {
      out += '\\';
      out += c;
    } else if (!base::AppendEscape(out, static_cast<unsigned char>(c), "\\nrtf")) {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::expected<Properties, std::string> Properties::Load(std::string_view text) {
  Entries raw;
  for (const std::string& line : LogicalLines(text)) {
    size_t i = 0;
    std::string key_text;
    while (i < line.size() && line[i] != '=' && line[i] != ':' && !IsBlank(line[i])) {
      // Copies the backslash together with the character it escapes, so "a\=b" does not end the
      // key at the '='. Unescape removes the backslash afterwards.
      if (line[i] == '\\' && i + 1 < line.size()) key_text += line[i++];
      key_text += line[i++];
    }
    while (i < line.size() && IsBlank(line[i])) ++i;
    // At most one separator is consumed: "a = = b" gives the value "= b". Blanks alone also
    // separate, as in "a b".
    if (i < line.size() && (line[i] == '=' || line[i] == ':')) ++i;
    while (i < line.size() && IsBlank(line[i])) ++i;
    auto key = Unescape(key_text);
    if (!key) return std::unexpected(key.error());
    auto value = Unescape(std::string_view(line).substr(i));
    if (!value) return std::unexpected(value.error());
    bool known = false;
    for (auto& [k, v] : raw) {
      // A repeated key takes the later value but keeps its first position.
      if (k == *key) {
        v = *value;
        known = true;
      }
    }
    if (!known) raw.emplace_back(std::move(*key), std::move(*value));
  }
  Properties doc;
  for (const auto& [key, value] : raw) {
    // Starts with the entry's own key, so "a=${a}" is reported as circular at once.
    std::set<std::string> active{key};
    auto expanded = Expand(raw, value, active);
    if (!expanded) return std::unexpected(expanded.error());
    doc.entries_.emplace_back(key, std::move(*expanded));
  }
  return doc;
}

// Replaces in place to keep the entry's position, or appends a new key; the value is stored
// without expanding references.
void Properties::Set(const std::string& key, std::string value) {
  for (auto& [k, v] : entries_) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  entries_.emplace_back(key, std::move(value));
}

std::string Properties::Write() const {
  std::string out;
  for (const auto& [key, value] : entries_) {
    out += Escape(key, true) + " = " + Escape(value, false) + "\n";
  }
  return out;
}

}  // namespace viper
