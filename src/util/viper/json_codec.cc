/*
 * Converts between JSON text and the store's Value tree. Reading parses the text, insists on an
 * object at the root and then lets MapFromJson and FromJson call each other down the tree. Writing
 * runs the opposite recursion in ToJson and prints the result with two-space indentation. Library
 * exceptions raised while reading become an error result carrying the library's message.
 */
#include <nlohmann/json.hpp>

#include "util/viper/codecs.h"

namespace viper {
namespace {

using nlohmann::json;

Value FromJson(const json& j);

Map MapFromJson(const json& j) {
  Map map;
  for (const auto& [key, child] : j.items()) map[key] = FromJson(child);
  return map;
}

Value FromJson(const json& j) {
  switch (j.type()) {
    case json::value_t::object:
      return MapFromJson(j);
    case json::value_t::array: {
      List list;
      for (const auto& child : j) list.push_back(FromJson(child));
      return list;
    }
    case json::value_t::string:
      return j.get<std::string>();
    case json::value_t::boolean:
      return j.get<bool>();
    // Integers above 2^53 lose precision here: 9007199254740993 is stored as 9007199254740992.
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      // Every JSON number is read as a float.
      return j.get<double>();
    // A JSON null becomes an absent Value, which ToJson turns back into null by falling through
    // its tests.
    default:
      return {};
  }
}

json ToJson(const Value& v) {
  if (const auto* s = v.get<std::string>()) return *s;
  if (const auto* b = v.get<bool>()) return *b;
  if (const auto* i = v.get<std::int64_t>()) return *i;
  if (const auto* m = v.get<MachineInt>()) return m->value;
  if (const auto* d = v.get<double>()) return *d;
  if (const auto* t = v.get<DateTime>()) return t->text;
  if (const auto* l = v.get<List>()) {
    json out = json::array();
    for (const Value& e : *l) out.push_back(ToJson(e));
    return out;
  }
  if (const auto* l = v.get<StringList>()) return *l;
  if (const auto* m = v.get<Map>()) {
    json out = json::object();
    for (const auto& [key, value] : *m) out[key] = ToJson(value);
    return out;
  }
  return nullptr;
}

}  // namespace

Decoded ReadJson(std::string_view text) {
  try {
    json doc = json::parse(text);
    // Must precede MapFromJson, since items() also walks an array, giving its indexes as keys.
    if (!doc.is_object()) return std::unexpected(std::string("the document is not a JSON object"));
    return MapFromJson(doc);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

Encoded WriteJson(const Map& settings) {
  // Text that is not UTF-8 is written with replacement characters.
  return ToJson(settings).dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace viper
