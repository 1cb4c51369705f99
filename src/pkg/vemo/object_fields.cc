/*
 * Reads cluster JSON by checking the type before each access and falling back to an empty value.
 * The fallbacks chain: a missing member gives null, null gives "", and callers can read deep paths
 * without testing each level.
 */
#include "pkg/vemo/object_fields.h"

#include "kube/quantity.h"
#include "pkg/dashboard/common/util.h"

namespace pkg::vemo {

const kube::Json& Field(const kube::Json& object, std::string_view key) {
  // Static, so the returned reference outlives the call; otherwise the result points into object
  // and lives as long as it does.
  static const kube::Json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

std::string TextOf(const kube::Json& value) {
  return value.is_string() ? value.get_ref<const std::string&>() : std::string();
}

std::int64_t IntegerOf(const kube::Json& value) {
  return value.is_number() ? value.get<std::int64_t>() : 0;
}

bool FlagOf(const kube::Json& value) { return value.is_boolean() && value.get<bool>(); }

kube::Time TimeOf(const kube::Json& value) {
  return kube::Time::Parse(TextOf(value)).value_or(kube::Time());
}

std::string FormatField(const kube::Json& time) {
  return dashboard::common::FormatTime(TimeOf(time).time());
}

const kube::Json& Elements(const kube::Json& value) {
  static const kube::Json kEmpty = kube::Json::array();
  return value.is_array() ? value : kEmpty;
}

std::int64_t QuantityValue(const kube::Json& resources, std::string_view name) {
  auto quantity = kube::Quantity::Parse(TextOf(Field(resources, name)));
  return quantity ? quantity->Value() : 0;
}

std::string QuantityText(const kube::Json& value) {
  // A bare number is turned into text and goes round once more: 2 becomes "2".
  if (value.is_number()) return QuantityText(kube::Json(value.dump()));
  auto quantity = kube::Quantity::Parse(TextOf(value));
  return quantity ? quantity->String() : TextOf(value);
}

}  // namespace pkg::vemo
