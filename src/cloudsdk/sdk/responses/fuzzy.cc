/*
 * Forwards each fixed-width reader to the base library's lenient JSON readers, so that typed reply
 * records share one set of conversion rules. The Fuzzy template in the header picks one of these
 * functions by the field's type and size, and DecodeMember stores the result only when the read
 * succeeded.
 */
#include "cloudsdk/sdk/responses/fuzzy.h"

#include "base/json_record.h"

namespace cloudsdk::responses {

base::Result<std::string> FuzzyString(const nlohmann::json& value) {
  return base::LenientJsonString(value);
}
base::Result<bool> FuzzyBool(const nlohmann::json& value) { return base::LenientJsonBool(value); }
base::Result<float> FuzzyFloat32(const nlohmann::json& value) {
  return base::LenientJsonFloat32(value);
}
base::Result<double> FuzzyFloat64(const nlohmann::json& value) {
  return base::LenientJsonFloat64(value);
}

base::Result<std::int8_t> FuzzyInt8(const nlohmann::json& v) {
  return base::LenientJsonInteger<std::int8_t>(v);
}
base::Result<std::uint8_t> FuzzyUint8(const nlohmann::json& v) {
  return base::LenientJsonInteger<std::uint8_t>(v);
}
base::Result<std::int16_t> FuzzyInt16(const nlohmann::json& v) {
  return base::LenientJsonInteger<std::int16_t>(v);
}
base::Result<std::uint16_t> FuzzyUint16(const nlohmann::json& v) {
  return base::LenientJsonInteger<std::uint16_t>(v);
}
base::Result<std::int32_t> FuzzyInt32(const nlohmann::json& v) {
  return base::LenientJsonInteger<std::int32_t>(v);
}
base::Result<std::uint32_t> FuzzyUint32(const nlohmann::json& v) {
  return base::LenientJsonInteger<std::uint32_t>(v);
}
base::Result<std::int64_t> FuzzyInt64(const nlohmann::json& v) {
  return base::LenientJsonInteger<std::int64_t>(v);
}
base::Result<std::uint64_t> FuzzyUint64(const nlohmann::json& v) {
  return base::LenientJsonInteger<std::uint64_t>(v);
}

// An exact name wins over one that differs in case. An array, a scalar or null gives nullptr,
// which DecodeMemberAnyCase takes as an absent member and so leaves the field at its earlier
// value.
const nlohmann::json* FindMemberAnyCase(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  base::JsonIn member = base::FindJsonMember(object, key, base::KeyMatch::kExactThenCaseFree);
  return member ? member.json() : nullptr;
}

}  // namespace cloudsdk::responses
