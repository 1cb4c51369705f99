// Reading the fields of cluster documents, any of which may be absent or of
// another type: an absent field reads as null, "", 0, false or the zero time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kube/codec.h"
#include "kube/time.h"

namespace pkg::vemo {

// The member key of object; null when either is missing.
const kube::Json& Field(const kube::Json& object, std::string_view key);
// The members along a path of keys.
template <class... Keys>
const kube::Json& Field(const kube::Json& object, std::string_view key, Keys... rest) {
  return Field(Field(object, key), rest...);
}
std::string TextOf(const kube::Json& value);
std::int64_t IntegerOf(const kube::Json& value);
bool FlagOf(const kube::Json& value);
kube::Time TimeOf(const kube::Json& value);
// A time field in the dashboard's text.
std::string FormatField(const kube::Json& time);
// The elements of a list; an empty list for anything else.
const kube::Json& Elements(const kube::Json& value);

// The quantity under name in a resource map, in whole units rounded up; 0
// when absent or unreadable.
std::int64_t QuantityValue(const kube::Json& resources, std::string_view name);
// A quantity's canonical text ("0.5" gives "500m"); the text as it is when it
// does not read as a quantity.
std::string QuantityText(const kube::Json& value);

}  // namespace pkg::vemo
