/*
 * Tells what kind a template value is, whether it is true, and how it reads as text, as a type
 * name or as JSON. Records and typed maps are ordinary JSON objects told apart by the key of their
 * first member, so the checks rely on the insertion order that the builders leave. IsRecord,
 * IsNilPointer and IsTypedMap settle the kind, and the printing, naming and JSON functions branch
 * on them before they recurse into elements.
 */
#include "pkg/vemo/template_value.h"

#include <algorithm>
#include <iterator>

#include "base/strconv.h"
#include "pkg/vemo/template_data.h"

namespace pkg::vemo {
namespace {

using V = TemplateValue;

// The member that a record holds second, after its type.
bool SecondIs(const V& record, const char* key) {
  // The size is tested first, since stepping past a lone member would reach the end, which has no
  // key.
  return record.size() > 1 && std::next(record.begin()).key() == key;
}

}  // namespace

namespace template_internal {

// A discarded value serves as the mark, which keeps a missing value distinct from null. The object
// is static, so a reference to it stays valid after the call.
const V& Missing() {
  static const V missing(V::value_t::discarded);
  return missing;
}

// The builders put the type first, so that a map is told from a record at once.
bool IsRecord(const V& v) { return v.is_object() && !v.empty() && v.begin().key() == kTypeKey; }

bool IsHidden(const std::string& key) { return !key.empty() && key[0] == '\x01'; }

bool IsNilPointer(const V& v) { return IsRecord(v) && SecondIs(v, kNilKey); }

const std::string* OwnText(const V& v) {
  if (!IsRecord(v)) return nullptr;
  auto text = v.find(kTextKey);
  return text == v.end() ? nullptr : &text->get_ref<const std::string&>();
}

// The record's own member wins over one of the same name further in. The embed key's value is the
// name of the member that holds the embedded record, and the search goes on there, level by level.
// Hidden names are refused up front, so a template cannot reach such members by naming them.
const V* FindField(const V& record, const std::string& name, std::string_view* list_type) {
  if (IsHidden(name)) return nullptr;
  if (auto it = record.find(name); it != record.end()) {
    // A member that is no list sets list_type to empty; when nothing is found it is left as the
    // caller set it.
    if (list_type != nullptr) {
      *list_type =
          it->is_array() ? ListType(record.begin()->get_ref<const std::string&>(), name) : "";
    }
    return &*it;
  }
  if (!SecondIs(record, kEmbedKey)) return nullptr;
  auto embedded = record.find(std::next(record.begin())->get_ref<const std::string&>());
  return embedded == record.end() ? nullptr : FindField(*embedded, name, list_type);
}

// The builder puts the zero value first.
bool IsTypedMap(const V& map) {
  return map.is_object() && !map.empty() && map.begin().key() == kZeroKey;
}

V MapZero(const V& map) { return IsTypedMap(map) ? *map.begin() : V(); }

std::size_t VisibleSize(const V& v) {
  if (!v.is_object()) return v.size();
  return static_cast<std::size_t>(
      std::ranges::count_if(v.items(), [](const auto& item) { return !IsHidden(item.key()); }));
}

bool Truth(const V& v) {
  if (v.is_null() || IsMissing(v)) return false;
  if (v.is_boolean()) return v.get<bool>();
  // Unsigned goes before signed, because the library's integer test accepts unsigned numbers too.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() != 0;
  if (v.is_number_integer()) return v.get<std::int64_t>() != 0;
  if (v.is_number_float()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  // A record is true even when all its fields are zero; only a reference to nothing is false. Maps
  // count visible members alone, so one that holds just hidden members is false.
  if (IsRecord(v)) return !IsNilPointer(v);
  return VisibleSize(v) != 0;
}

// One list or map among the visible fields, however deep, makes a record not comparable; a
// reference ends the descent.
bool Comparable(const V& v) {
  if (v.is_array()) return false;
  if (!v.is_object()) return true;
  if (!IsRecord(v)) return false;
  // a reference compares as an address, a record field by field
  if (v[kTypeKey].get_ref<const std::string&>().starts_with('*')) return true;
  return std::ranges::all_of(
      v.items(), [](const auto& item) { return IsHidden(item.key()) || Comparable(item.value()); });
}

V JsonForm(const V& v) {
  if (IsMissing(v)) return nullptr;
  if (v.is_array()) {
    V out = V::array();
    for (const auto& e : v) out.push_back(JsonForm(e));
    return out;
  }
  if (!v.is_object()) return v;
  V out = V::object();
  if (!IsRecord(v)) {
    for (const auto& key : SortedKeys(v)) out[key] = JsonForm(v[key]);
    return out;
  }
  if (IsNilPointer(v)) return nullptr;
  // A stored JSON form is returned as it is, before any field is looked at.
  if (auto json = v.find(kJsonKey); json != v.end()) return *json;
  // The embedded member's own name disappears from the result: with Meta embedded,
  // {"ID":1,"Meta":{"Name":"x"}} becomes {"ID":1,"Name":"x"}.
  const std::string* embedded =
      SecondIs(v, kEmbedKey) ? &std::next(v.begin())->get_ref<const std::string&>() : nullptr;
  for (const auto& [k, e] : v.items()) {
    if (IsHidden(k)) continue;
    if (embedded == nullptr || k != *embedded) {
      out[k] = JsonForm(e);
      continue;
    }
    // an embedded record's fields stand among the outer record's own
    V inner = JsonForm(e);
    for (auto& [inner_key, inner_value] : inner.items()) out[inner_key] = std::move(inner_value);
  }
  return out;
}

std::vector<std::string> SortedKeys(const V& map) {
  std::vector<std::string> keys;
  for (const auto& [k, e] : map.items())
    if (!IsHidden(k)) keys.push_back(k);
  if (!IsRecord(map)) std::sort(keys.begin(), keys.end());
  return keys;
}

std::unexpected<base::Error> Err(std::string message) {
  return base::Fail(base::ErrorKind::kInvalidArgument, std::move(message));
}

}  // namespace template_internal

// Records and typed maps are objects too, so both are tested before the plain map. A typed map is
// named after its zero value: a zero of 0 gives "map[string]int".
std::string TypeName(const V& v) {
  if (template_internal::IsRecord(v)) return v[kTypeKey].get<std::string>();
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_number_float()) return "float64";
  if (v.is_number_unsigned()) return "uint";
  if (v.is_number()) return "int";
  if (v.is_array()) return "[]interface {}";
  if (template_internal::IsTypedMap(v)) return "map[string]" + TypeName(*v.begin());
  if (v.is_object()) return "map[string]interface {}";
  return "nil";
}

std::string TypeName(const V& v, std::string_view list_type) {
  return list_type.empty() ? TypeName(v) : std::string(list_type);
}

// Only the outermost "&" goes: a list that holds a reference still prints as "[&{1}]".
std::string PrintValue(const V& v) {
  if (v.is_null() || template_internal::IsMissing(v)) return "<no value>";
  std::string text = FormatValue(v);
  // an action shows what a reference leads to, without the "&"
  if (template_internal::IsRecord(v) && text.starts_with("&{")) text.erase(0, 1);
  return text;
}

// Lists print as "[1 2]", maps as "map[a:1 b:2]" and records by their values alone, as "{1 2}".
// Unsigned numbers are taken before signed ones, or those above the int64 range would come out
// negative.
std::string FormatValue(const V& v) {
  if (v.is_null() || template_internal::IsMissing(v)) return "<nil>";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number_float()) return base::FormatFloat(v.get<double>());
  std::string out;
  if (v.is_array()) {
    out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + FormatValue(v[i]);
    return out + "]";
  }
  const bool record = template_internal::IsRecord(v);
  if (template_internal::IsNilPointer(v)) return "<nil>";
  if (const std::string* text = template_internal::OwnText(v)) return *text;
  // a reference to a record prints as the record with "&" in front
  out = !record ? "map[" : v[kTypeKey].get_ref<const std::string&>().starts_with('*') ? "&{" : "{";
  bool first = true;
  for (const auto& key : template_internal::SortedKeys(v)) {
    out += first ? "" : " ";
    first = false;
    out += record ? FormatValue(v[key]) : key + ":" + FormatValue(v[key]);
  }
  return out + (record ? "}" : "]");
}

}  // namespace pkg::vemo
