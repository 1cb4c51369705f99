// Lenient readers of JSON scalars for typed reply records (the base record
// codec's Scalars::kLenient readers): numbers sent as
// text, text sent as numbers, booleans as text, nulls and empty texts.
//
// Each reader takes one member's value and returns what a field of its type
// receives, or an error whose text is the reader's operation name, ": " and
// the reason. DecodeMember reads one member of an object into a field and
// leaves the field alone when the member is absent.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"

namespace cloudsdk::responses {

base::Result<std::string> FuzzyString(const nlohmann::json& value);
base::Result<bool> FuzzyBool(const nlohmann::json& value);
base::Result<float> FuzzyFloat32(const nlohmann::json& value);
base::Result<double> FuzzyFloat64(const nlohmann::json& value);

// Integer readers for the ten integer kinds; a text with "." is read as a
// floating-point number, checked against the kind's bounds and cut toward zero.
base::Result<std::int8_t> FuzzyInt8(const nlohmann::json& value);
base::Result<std::uint8_t> FuzzyUint8(const nlohmann::json& value);
base::Result<std::int16_t> FuzzyInt16(const nlohmann::json& value);
base::Result<std::uint16_t> FuzzyUint16(const nlohmann::json& value);
base::Result<std::int32_t> FuzzyInt32(const nlohmann::json& value);
base::Result<std::uint32_t> FuzzyUint32(const nlohmann::json& value);
base::Result<std::int64_t> FuzzyInt64(const nlohmann::json& value);
base::Result<std::uint64_t> FuzzyUint64(const nlohmann::json& value);

template <class T, class U>
base::Result<T> Widen(base::Result<U> read) {
  if (!read) return base::Fail(read.error());
  return static_cast<T>(*read);
}

// The reader for a field type.
template <class T>
base::Result<T> Fuzzy(const nlohmann::json& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return FuzzyString(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return FuzzyBool(value);
  } else if constexpr (std::is_same_v<T, float>) {
    return FuzzyFloat32(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return FuzzyFloat64(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1) return FuzzyInt8(value);
    if constexpr (sizeof(T) == 2) return FuzzyInt16(value);
    if constexpr (sizeof(T) == 4) return FuzzyInt32(value);
    if constexpr (sizeof(T) == 8) return Widen<T>(FuzzyInt64(value));
  } else {
    static_assert(std::is_integral_v<T> && std::is_unsigned_v<T>, "no lenient reader");
    if constexpr (sizeof(T) == 1) return FuzzyUint8(value);
    if constexpr (sizeof(T) == 2) return FuzzyUint16(value);
    if constexpr (sizeof(T) == 4) return FuzzyUint32(value);
    if constexpr (sizeof(T) == 8) return Widen<T>(FuzzyUint64(value));
  }
}

// Reads object[key] into field; an absent member (or a non-object) leaves it alone.
template <class T>
base::Result<void> DecodeMember(const nlohmann::json& object, std::string_view key, T& field) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end()) return {};
  auto read = Fuzzy<T>(*it);
  if (!read) return base::Fail(read.error());
  field = *read;
  return {};
}

// object[key], or else the first member whose name equals key without regard
// to letter case (how reply documents of other services are read); nullptr
// when there is none or the value is not an object.
const nlohmann::json* FindMemberAnyCase(const nlohmann::json& object, std::string_view key);

// DecodeMember with the member found by FindMemberAnyCase.
template <class T>
base::Result<void> DecodeMemberAnyCase(const nlohmann::json& object, std::string_view key,
                                       T& field) {
  const nlohmann::json* member = FindMemberAnyCase(object, key);
  if (member == nullptr) return {};
  auto read = Fuzzy<T>(*member);
  if (!read) return base::Fail(read.error());
  field = *read;
  return {};
}

}  // namespace cloudsdk::responses
