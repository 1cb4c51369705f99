/*
 * Turns stored values into the types the getters ask for, by testing which alternative a Value
 * holds and falling back to a zero value when none fits. ToString is the base for the list and map
 * conversions, which apply it to their elements. readAsCSV stands apart: it parses one record from
 * text and reports malformed input as nullopt.
 */
#include "util/viper/value.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/strconv.h"

namespace viper {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Fields split at runs of white space.
StringList Fields(std::string_view text) {
  StringList out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsSpace(text[i])) ++i;
    // Trailing white space leaves an empty range, which must not become a field.
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::optional<StringList> readAsCSV(std::string_view text) {
  // Differs from text made only of line ends, which is rejected below as having no record.
  if (text.empty()) return StringList{};
  size_t pos = 0;
  const size_t n = text.size();
  // A '\r' counts as a line end only when '\n' follows; alone it is field text.
  auto at_line_end = [&](size_t p) {
    return p < n && (text[p] == '\n' || (text[p] == '\r' && p + 1 < n && text[p + 1] == '\n'));
  };
  // Empty lines before the record are skipped.
  while (at_line_end(pos)) pos += text[pos] == '\n' ? 1 : 2;
  if (pos == n) return std::nullopt;
  StringList fields;
  // One round per field, ending at the first line end or the end of the text; later lines are not
  // looked at.
  while (true) {
    std::string field;
    if (pos < n && text[pos] == '"') {
      ++pos;
      while (true) {
        size_t quote = text.find('"', pos);
        if (quote == std::string_view::npos) return std::nullopt;
        for (size_t i = pos; i < quote; ++i) {
          // Drops the '\r' of a "\r\n" inside quotes, so the field holds just '\n'.
          if (text[i] == '\r' && i + 1 < quote && text[i + 1] == '\n') continue;
          field += text[i];
        }
        pos = quote + 1;
        // A doubled quote stands for one quote and the field goes on: "a""b" in quotes gives a"b.
        if (pos < n && text[pos] == '"') {
          field += '"';
          ++pos;
          continue;
        }
        // A closing quote must be followed by a comma, a line end or the end of the text.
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
    // The next round runs even at the end of the text, so "a," gives two fields, the second empty.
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
  return base::FormatPlain(base::ShortestDigits(d));
}

std::string ToString(const Value& v) {
  if (const auto* s = v.get<std::string>()) return *s;
  if (const auto* b = v.get<bool>()) return *b ? "true" : "false";
  if (const auto* i = v.get<std::int64_t>()) return std::to_string(*i);
  if (const auto* m = v.get<MachineInt>()) return std::to_string(m->value);
  if (const auto* d = v.get<double>()) return FormatFloat(*d);
  if (const auto* t = v.get<DateTime>()) return t->text;
  // Absent values, lists and maps have no text form here.
  return "";
}

bool ToBool(const Value& v) {
  if (const auto* b = v.get<bool>()) return *b;
  if (const auto* s = v.get<std::string>()) return base::ParseBool(*s).value_or(false);
  if (const auto* m = v.get<MachineInt>()) return m->value != 0;
  return false;
}

std::int64_t ToInt(const Value& v) {
  if (const auto* b = v.get<bool>()) return *b ? 1 : 0;
  if (const auto* i = v.get<std::int64_t>()) return *i;
  if (const auto* m = v.get<MachineInt>()) return m->value;
  if (const auto* s = v.get<std::string>()) return base::ParseInt(*s, 0).value_or(0);
  if (const auto* d = v.get<double>()) {
    double t = std::trunc(*d);
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(t)) return 0;
    if (t <= static_cast<double>(std::numeric_limits<std::int64_t>::min())) {
      return std::numeric_limits<std::int64_t>::min();
    }
    // The maximum rounds up to 2^63 as a double, so >= is needed to keep 2^63 itself from the
    // cast, where it would overflow. Fractions are cut towards zero: -2.7 gives -2.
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
  // Text is split at white space, so "a  b" gives two items.
  if (const auto* s = v.get<std::string>()) return Fields(*s);
  // Without this, the last line would return a list holding one empty string.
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
  // The false argument makes bad JSON a discarded value in place of an exception. The ordered type
  // keeps members in document order, which decides what the loop below collects.
  auto doc = nlohmann::ordered_json::parse(*s, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return out;
  for (const auto& [key, value] : doc.items()) {
    // Stops at the first member that is not text and keeps those before it:
    // {"a":"1","b":2,"c":"3"} gives only a.
    if (!value.is_string()) break;
    out[key] = value.get<std::string>();
  }
  return out;
}

}  // namespace viper
