#include "util/viper/value.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace viper {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Fields split at runs of white space.
StringList Fields(std::string_view text) {
  StringList out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsSpace(text[i])) ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::optional<std::int64_t> ParseIntText(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int base = 10;
  // A base prefix counts as a digit, so "0x_1F" is allowed.
  bool after_digit = false;
  if (s.size() >= 2 && s[0] == '0') {
    char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x' || p == 'o' || p == 'b') {
      base = p == 'x' ? 16 : (p == 'o' ? 8 : 2);
      s.remove_prefix(2);
      after_digit = true;
      if (s.empty()) return std::nullopt;
    } else {
      base = 8;
    }
  } else if (s[0] == '0') {
    return 0;
  }
  std::uint64_t magnitude = 0;
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  bool saw_digit = false;
  for (char c : s) {
    if (c == '_') {
      if (!after_digit) return std::nullopt;
      after_digit = false;
      continue;
    }
    int d = DigitValue(c);
    if (d >= base) return std::nullopt;
    auto digit = static_cast<std::uint64_t>(d);
    if (magnitude > (limit - digit) / static_cast<std::uint64_t>(base)) return std::nullopt;
    magnitude = magnitude * static_cast<std::uint64_t>(base) + digit;
    after_digit = true;
    saw_digit = true;
  }
  if (!after_digit || !saw_digit) return std::nullopt;
  if (negative) return static_cast<std::int64_t>(0 - magnitude);
  return static_cast<std::int64_t>(magnitude);
}

std::optional<bool> ParseBoolText(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
    return false;
  }
  return std::nullopt;
}

std::optional<StringList> readAsCSV(std::string_view text) {
  if (text.empty()) return StringList{};
  size_t pos = 0;
  const size_t n = text.size();
  auto at_line_end = [&](size_t p) {
    return p < n && (text[p] == '\n' || (text[p] == '\r' && p + 1 < n && text[p + 1] == '\n'));
  };
  // Empty lines before the record are skipped.
  while (at_line_end(pos)) pos += text[pos] == '\n' ? 1 : 2;
  if (pos == n) return std::nullopt;
  StringList fields;
  while (true) {
    std::string field;
    if (pos < n && text[pos] == '"') {
      ++pos;
      while (true) {
        size_t quote = text.find('"', pos);
        if (quote == std::string_view::npos) return std::nullopt;
        for (size_t i = pos; i < quote; ++i) {
          if (text[i] == '\r' && i + 1 < quote && text[i + 1] == '\n') continue;
          field += text[i];
        }
        pos = quote + 1;
        if (pos < n && text[pos] == '"') {
          field += '"';
          ++pos;
          continue;
        }
        if (pos == n || text[pos] == ',' || at_line_end(pos)) break;
        return std::nullopt;
      }
    } else {
      while (pos < n && text[pos] != ',' && !at_line_end(pos)) {
        if (text[pos] == '"') return std::nullopt;
        field += text[pos++];
      }
    }
    fields.push_back(std::move(field));
    if (pos < n && text[pos] == ',') {
      ++pos;
      continue;
    }
    return fields;
  }
}

std::string FormatFloat(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char buf[400];
  auto result = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, result.ptr);
}

std::string ToString(const Value& v) {
  if (const auto* s = v.get<std::string>()) return *s;
  if (const auto* b = v.get<bool>()) return *b ? "true" : "false";
  if (const auto* i = v.get<std::int64_t>()) return std::to_string(*i);
  if (const auto* m = v.get<MachineInt>()) return std::to_string(m->value);
  if (const auto* d = v.get<double>()) return FormatFloat(*d);
  if (const auto* t = v.get<DateTime>()) return t->text;
  return "";
}

bool ToBool(const Value& v) {
  if (const auto* b = v.get<bool>()) return *b;
  if (const auto* s = v.get<std::string>()) return ParseBoolText(*s).value_or(false);
  if (const auto* m = v.get<MachineInt>()) return m->value != 0;
  return false;
}

std::int64_t ToInt(const Value& v) {
  if (const auto* b = v.get<bool>()) return *b ? 1 : 0;
  if (const auto* i = v.get<std::int64_t>()) return *i;
  if (const auto* m = v.get<MachineInt>()) return m->value;
  if (const auto* s = v.get<std::string>()) return ParseIntText(*s).value_or(0);
  if (const auto* d = v.get<double>()) {
    double t = std::trunc(*d);
    if (std::isnan(t)) return 0;
    if (t <= static_cast<double>(std::numeric_limits<std::int64_t>::min())) {
      return std::numeric_limits<std::int64_t>::min();
    }
    if (t >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
      return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(t);
  }
  return 0;
}

StringList ToStringSlice(const Value& v) {
  if (const auto* l = v.get<List>()) {
    StringList out;
    for (const Value& e : *l) out.push_back(ToString(e));
    return out;
  }
  if (const auto* l = v.get<StringList>()) return *l;
  if (const auto* s = v.get<std::string>()) return Fields(*s);
  if (v.absent() || v.is<Map>()) return {};
  return {ToString(v)};
}

StringMap ToStringMapString(const Value& v) {
  StringMap out;
  if (const auto* m = v.get<Map>()) {
    for (const auto& [key, value] : *m) out[key] = ToString(value);
    return out;
  }
  const auto* s = v.get<std::string>();
  if (s == nullptr) return out;
  auto doc = nlohmann::ordered_json::parse(*s, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return out;
  for (const auto& [key, value] : doc.items()) {
    if (!value.is_string()) break;
    out[key] = value.get<std::string>();
  }
  return out;
}

}  // namespace viper
