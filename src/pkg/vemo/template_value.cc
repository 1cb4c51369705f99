#include "pkg/vemo/template_value.h"

#include <algorithm>

#include "base/strconv.h"
#include "pkg/vemo/template_data.h"

namespace pkg::vemo {
namespace {

using V = TemplateValue;

}  // namespace

namespace template_internal {

bool IsRecord(const V& v) { return v.is_object() && v.contains(kTypeKey); }

bool IsHidden(const std::string& key) { return !key.empty() && key[0] == '\x01'; }

bool Truth(const V& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return v.get<std::int64_t>() != 0;
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() != 0;
  if (v.is_number_float()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (IsRecord(v)) return true;
  return !v.empty();
}

V JsonForm(const V& v) {
  if (v.is_array()) {
    V out = V::array();
    for (const auto& e : v) out.push_back(JsonForm(e));
    return out;
  }
  if (!v.is_object()) return v;
  const bool record = IsRecord(v);
  if (auto json = v.find(kJsonKey); record && json != v.end()) return *json;
  V out = V::object();
  for (const auto& [k, e] : v.items())
    if (!record || !IsHidden(k)) out[k] = JsonForm(e);
  return out;
}

std::vector<std::string> SortedKeys(const V& map) {
  const bool record = IsRecord(map);
  std::vector<std::string> keys;
  for (const auto& [k, e] : map.items())
    if (!record || !IsHidden(k)) keys.push_back(k);
  if (!record) std::sort(keys.begin(), keys.end());
  return keys;
}

std::unexpected<base::Error> Err(std::string message) {
  return base::Fail(base::ErrorKind::kInvalidArgument, std::move(message));
}

}  // namespace template_internal

std::string TypeName(const V& v) {
  if (template_internal::IsRecord(v)) return v[kTypeKey].get<std::string>();
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_number_float()) return "float64";
  if (v.is_number()) return "int";
  if (v.is_array()) return "[]interface {}";
  if (v.is_object()) return "map[string]interface {}";
  return "nil";
}

std::string PrintValue(const V& v) {
  if (v.is_null()) return "<no value>";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  if (v.is_number_float()) return base::FormatFloat(v.get<double>());
  std::string out;
  if (v.is_array()) {
    out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + PrintValue(v[i]);
    return out + "]";
  }
  const bool record = template_internal::IsRecord(v);
  if (auto text = v.find(kTextKey); record && text != v.end()) return text->get<std::string>();
  // a reference to a record prints as the record with "&" in front
  out = !record ? "map[" : v[kTypeKey].get_ref<const std::string&>().starts_with('*') ? "&{" : "{";
  bool first = true;
  for (const auto& key : template_internal::SortedKeys(v)) {
    out += first ? "" : " ";
    first = false;
    out += record ? PrintValue(v[key]) : key + ":" + PrintValue(v[key]);
  }
  return out + (record ? "}" : "]");
}

}  // namespace pkg::vemo
