/*
 * Converts between TOML text and the store's Value tree, keeping integers, floats and dates apart.
 * Reading walks the parsed nodes through FromNode and MapFromTable. Writing goes through
 * WriteTable, which gives nested maps and lists of maps their own headers and leaves other values
 * to Inline for a one-line form. The first value that cannot be written ends the whole write with
 * an error.
 */
#include <fmt/format.h>
#include <toml++/toml.h>

#include <charconv>
#include <cmath>
#include <sstream>

#include "util/viper/codecs.h"
#include "util/viper/path.h"

namespace viper {
namespace {

// Renders the library's date and time types through their stream operators, giving the text that
// DateTime keeps.
template <class T>
std::string Streamed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

Value FromNode(const toml::node& node);

Map MapFromTable(const toml::table& table) {
  Map map;
  for (const auto& [key, child] : table) map[std::string(key.str())] = FromNode(child);
  return map;
}

Value FromNode(const toml::node& node) {
  if (const auto* table = node.as_table()) return MapFromTable(*table);
  if (const auto* array = node.as_array()) {
    List list;
    for (const auto& child : *array) list.push_back(FromNode(child));
    return list;
  }
  if (const auto* s = node.as_string()) return s->get();
  if (const auto* i = node.as_integer()) return i->get();
  if (const auto* d = node.as_floating_point()) return d->get();
  if (const auto* b = node.as_boolean()) return b->get();
  if (const auto* date = node.as_date()) return DateTime{Streamed(date->get())};
  if (const auto* time = node.as_time()) return DateTime{Streamed(time->get())};
  if (const auto* date_time = node.as_date_time()) return DateTime{Streamed(date_time->get())};
  return {};
}

std::string QuoteString(std::string_view text) {
  return "\"" + EscapeText(text, "\b\t\n\f\r\"\\", "\\u{:04X}") + "\"";
}

std::string KeyText(std::string_view key) {
  // An empty key has no bare form and must be quoted.
  bool bare = !key.empty();
  for (char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    bare = bare && ok;
  }
  return bare ? std::string(key) : QuoteString(key);
}

std::string FloatText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[64];
  // Without a precision argument this gives the shortest text that reads back to the same double.
  auto result = std::to_chars(buf, buf + sizeof buf, d);
  std::string text(buf, result.ptr);
  // Plain digits would read back as a TOML integer, so 3.0, printed as "3", becomes "3.0". Text
  // such as "1e+30" is already a float.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

bool IsTableArray(const Value& v) {
  const auto* list = v.get<List>();
  // An empty list has no element to put under a [[header]] and would vanish, so it is left to be
  // written inline as [].
  if (list == nullptr || list->empty()) return false;
  for (const Value& e : *list) {
    if (!e.is<Map>()) return false;
  }
  return true;
}

std::expected<std::string, std::string> Inline(const Value& v);

std::expected<std::string, std::string> InlineItems(const List& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    auto item = Inline(list[i]);
    if (!item) return item;
    out += (i > 0 ? ", " : "") + *item;
  }
  return out + "]";
}

std::expected<std::string, std::string> Inline(const Value& v) {
  if (const auto* s = v.get<std::string>()) return QuoteString(*s);
  if (const auto* b = v.get<bool>()) return std::string(*b ? "true" : "false");
  if (const auto* i = v.get<std::int64_t>()) return std::to_string(*i);
  if (const auto* m = v.get<MachineInt>()) return std::to_string(m->value);
  if (const auto* d = v.get<double>()) return FloatText(*d);
  if (const auto* t = v.get<DateTime>()) return t->text;
  if (const auto* l = v.get<List>()) return InlineItems(*l);
  // Copied into a List so that both kinds of list share one writer.
  if (const auto* l = v.get<StringList>()) return InlineItems(List(l->begin(), l->end()));
  // WriteTable gives a map directly under a table its own header, so this branch serves maps
  // inside lists, as in [1, {a = 2}], and maps nested in those.
  if (const auto* m = v.get<Map>()) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : *m) {
      auto item = Inline(value);
      if (!item) return item;
      out += (first ? "" : ", ") + KeyText(key) + " = " + *item;
      first = false;
    }
    return out + "}";
  }
  // Only an absent value gets here.
  return std::unexpected(std::string("a value without TOML form (null) cannot be written"));
}

// Appends the table's contents to `out`; the caller has already written its header. `path` is the
// dotted name of the table with its parts quoted where needed, and is empty at the root. On
// failure `out` keeps what was written so far, which WriteToml discards.
std::expected<void, std::string> WriteTable(const Map& table, const std::string& path,
                                            const std::string& indent, std::string& out) {
  // Plain values must all come before the first sub-table, because a key written after a header
  // would belong to that sub-table.
  for (const auto& [key, value] : table) {
    if (value.is<Map>() || IsTableArray(value)) continue;
    auto text = Inline(value);
    if (!text) return std::unexpected(text.error());
    out += indent + KeyText(key) + " = " + *text + "\n";
  }
  for (const auto& [key, value] : table) {
    // For the path "a" and the key "b c" this gives a."b c".
    std::string sub_path = (path.empty() ? "" : path + ".") + KeyText(key);
    if (const auto* sub = value.get<Map>()) {
      out += "\n" + indent + "[" + sub_path + "]\n";
      if (auto r = WriteTable(*sub, sub_path, indent + "  ", out); !r) return r;
    } else if (IsTableArray(value)) {
      for (const Value& element : *value.get<List>()) {
        // Repeating the same header starts the next element of the array.
        out += "\n" + indent + "[[" + sub_path + "]]\n";
        // The pointer cannot be null, as IsTableArray has checked that each element is a map.
        if (auto r = WriteTable(*element.get<Map>(), sub_path, indent + "  ", out); !r) return r;
      }
    }
  }
  return {};
}

}  // namespace

Decoded ReadToml(std::string_view text) {
  try {
    return MapFromTable(toml::parse(text));
  } catch (const toml::parse_error& e) {
    // The message starts with line and column, as in "(3, 5): ...".
    return std::unexpected(fmt::format("({}, {}): {}", e.source().begin.line,
                                       e.source().begin.column, e.description()));
  }
}

Encoded WriteToml(const Map& settings) {
  std::string out;
  if (auto r = WriteTable(settings, "", "", out); !r) return std::unexpected(r.error());
  return out;
}

}  // namespace viper
