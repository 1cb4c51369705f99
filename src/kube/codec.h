// Kubernetes records read and written by the base record codec
// (base/json_record.h): each record lists its fields in a table.
//
//   struct OwnerReference {
//     std::string APIVersion, Kind, Name, UID;
//     std::optional<bool> Controller;
//     static const kube::Fields<OwnerReference>& Fields();
//   };
//   const kube::Fields<OwnerReference>& OwnerReference::Fields() {
//     static const kube::Fields<OwnerReference> table(
//         "OwnerReference", {kube::Member("apiVersion", &OwnerReference::APIVersion),
//                            ...,
//                            kube::Member("controller", &OwnerReference::Controller, kube::kOpt)});
//     return table;
//   }
//
// Writing follows the table's order. A field marked kOpt is left out when
// empty (empty text, false, zero, an absent optional, an empty list or map);
// without it the field is always written, an absent optional as null. A
// record-valued field is always written ({} when empty); kInline writes the
// member record's keys at this level. Maps are written with their keys in
// ascending order. Reading matches keys exactly (letter case included), in
// any order, ignores keys the record does not have, leaves fields whose value
// is null at their zero value and refuses a number with a fraction or an
// exponent for an integer field, with the texts of the cluster's own decoder
// ("json: cannot unmarshal number 1.5 into Go struct field ObjectMeta.
// metadata.generation of type int64"). Documents are read with their members
// in the order read, so that records the program does not read stay JSON
// (RawJson) written back as read, members in their order, or as their zero
// form when unset; one made in code writes its members as inserted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/json_record.h"
#include "kube/int_or_string.h"
#include "kube/quantity.h"
#include "kube/time.h"

namespace kube {

using Json = base::OrderedJson;
using OrderedJson = base::OrderedJson;

// A JSON value kept as read; unset until something is read or assigned.
struct RawJson {
  std::optional<Json> value;
  bool operator==(const RawJson&) const = default;
};

// The cluster's decoder: exact keys, the first mismatch stops the read.
inline constexpr base::JsonRules kRules = {
    .document_numbers = base::JsonNumbers::kExact,
    .ordered_document = true,
};

template <class T>
using Fields = base::JsonFields<T>;

inline constexpr unsigned kPlain = base::kPlain;
inline constexpr unsigned kOpt = base::kOmitEmpty;
inline constexpr unsigned kInline = base::kInline;

template <class T, class M>
base::JsonField Member(std::string key, M T::*member, unsigned flags = kPlain) {
  return base::JsonMember(std::move(key), member, flags);
}

// A raw record field that is written as `zero` (JSON text) while unset.
template <class T>
base::JsonField RawMember(std::string key, RawJson T::*member, std::string_view zero,
                          unsigned flags = kPlain) {
  return base::JsonMember(std::move(key), member, flags).WrittenEmptyAs(zero);
}

// Whole documents.
template <class T>
OrderedJson ToJson(const T& value) {
  return base::EncodeJson(value, kRules);
}

template <class T>
base::Result<std::string> EncodeText(const T& value) {
  return base::WriteJson(ToJson(value));
}

template <class T>
base::Result<void> FromJson(const Json& in, T& value, base::JsonContext context = {}) {
  return base::DecodeJson(in, value, kRules, context);
}

template <class T>
base::Result<T> DecodeText(std::string_view text) {
  T value{};
  if (auto r = base::DecodeJsonText(text, value, kRules); !r) return base::Fail(r.error());
  return value;
}

}  // namespace kube

template <>
struct base::JsonCodec<kube::Time> {
  static constexpr JsonShape kShape = JsonShape::kOther;
  static void Read(const JsonIn& in, kube::Time& v, JsonReading& at);
  static void Write(const kube::Time& v, OrderedJson& out, const JsonRules&);
  static bool Empty(const kube::Time& v) { return v.IsZero(); }
  static std::string Name(const JsonRules&) { return "v1.Time"; }
};

template <>
struct base::JsonCodec<kube::Quantity> {
  static constexpr JsonShape kShape = JsonShape::kOther;
  static void Read(const JsonIn& in, kube::Quantity& v, JsonReading& at);
  static void Write(const kube::Quantity& v, OrderedJson& out, const JsonRules&) {
    out = v.String();
  }
  static bool Empty(const kube::Quantity&) { return false; }
  static std::string Name(const JsonRules&) { return "resource.Quantity"; }
};

template <>
struct base::JsonCodec<kube::IntOrString> {
  static constexpr JsonShape kShape = JsonShape::kOther;
  static void Read(const JsonIn& in, kube::IntOrString& v, JsonReading& at);
  static void Write(const kube::IntOrString& v, OrderedJson& out, const JsonRules&);
  static bool Empty(const kube::IntOrString& v) {
    return v.Type == kube::IntOrString::Int && v.IntVal == 0;
  }
  static std::string Name(const JsonRules&) { return "intstr.IntOrString"; }
};

template <>
struct base::JsonCodec<kube::RawJson> {
  static constexpr JsonShape kShape = JsonShape::kOther;
  static void Read(const JsonIn& in, kube::RawJson& v, JsonReading&) {
    v.value = in.ToOrderedJson();
  }
  static void Write(const kube::RawJson& v, OrderedJson& out, const JsonRules&) {
    if (v.value) {
      out = *v.value;
    } else {
      out = nullptr;
    }
  }
  static bool Empty(const kube::RawJson& v) { return !v.value; }
  static std::string Name(const JsonRules&) { return "runtime.RawExtension"; }
};
