// The one JSON codec of Kubernetes records: each record lists its fields in a
// table, and the table says how the record is written and read.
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
//
// Tables are built on first use and only read afterwards: safe to use from
// several threads at once.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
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

// Where a value is read, for error texts: the innermost record's type name
// and the dotted key path from the document's root.
struct Where {
  std::string_view record;
  std::string path;
};

// The decoder's text for a value of the wrong JSON type.
base::Error TypeError(const Json& got, const Where& where, std::string_view type);

template <class T>
struct Codec;

enum FieldFlags : unsigned { kPlain = 0, kOpt = 1, kInline = 2 };

template <class T>
class Fields {
 public:
  struct Field {
    std::string key;
    unsigned flags = kPlain;
    std::function<bool(const T&)> empty;
    std::function<void(const T&, OrderedJson&)> encode;
    std::function<base::Result<void>(const Json&, T&, const Where&)> decode;
  };

  Fields(std::string name, std::vector<Field> fields)
      : name_(std::move(name)), fields_(std::move(fields)) {}
  const std::string& name() const { return name_; }
  const std::vector<Field>& fields() const { return fields_; }

 private:
  std::string name_;
  std::vector<Field> fields_;
};

template <class T>
concept Record = requires {
  { T::Fields() } -> std::same_as<const Fields<T>&>;
};

template <class T, class M>
typename Fields<T>::Field Member(std::string key, M T::*member, unsigned flags = kPlain) {
  return {std::move(key), flags, [member](const T& v) { return Codec<M>::Empty(v.*member); },
          [member](const T& v, OrderedJson& out) { Codec<M>::Encode(v.*member, out); },
          [member](const Json& in, T& v, const Where& where) {
            return Codec<M>::Decode(in, v.*member, where);
          }};
}

// Scalars.
template <>
struct Codec<std::string> {
  static void Encode(const std::string& v, OrderedJson& out) { out = v; }
  static base::Result<void> Decode(const Json& in, std::string& v, const Where& where);
  static bool Empty(const std::string& v) { return v.empty(); }
  static std::string TypeName() { return "string"; }
};

template <>
struct Codec<bool> {
  static void Encode(bool v, OrderedJson& out) { out = v; }
  static base::Result<void> Decode(const Json& in, bool& v, const Where& where);
  static bool Empty(bool v) { return !v; }
  static std::string TypeName() { return "bool"; }
};

// Integers read only from integer literals within the type's range.
base::Result<std::int64_t> DecodeInteger(const Json& in, const Where& where, std::string_view type,
                                         std::int64_t min, std::int64_t max);

template <class I>
requires(std::same_as<I, std::int32_t> || std::same_as<I, std::int64_t>) struct Codec<I> {
  static void Encode(I v, OrderedJson& out) { out = v; }
  static base::Result<void> Decode(const Json& in, I& v, const Where& where) {
    if (in.is_null()) return {};
    auto read = DecodeInteger(in, where, TypeName(), std::numeric_limits<I>::min(),
                              std::numeric_limits<I>::max());
    if (!read) return std::unexpected(read.error());
    v = static_cast<I>(*read);
    return {};
  }
  static bool Empty(I v) { return v == 0; }
  static std::string TypeName() { return std::same_as<I, std::int32_t> ? "int32" : "int64"; }
};

template <>
struct Codec<std::uint64_t> {
  static void Encode(std::uint64_t v, OrderedJson& out) { out = v; }
  static base::Result<void> Decode(const Json& in, std::uint64_t& v, const Where& where);
  static bool Empty(std::uint64_t v) { return v == 0; }
  static std::string TypeName() { return "uint64"; }
};

template <>
struct Codec<double> {
  static void Encode(double v, OrderedJson& out) { out = v; }
  static base::Result<void> Decode(const Json& in, double& v, const Where& where);
  static bool Empty(double v) { return v == 0; }
  static std::string TypeName() { return "float64"; }
};

template <>
struct Codec<Time> {
  static void Encode(const Time& v, OrderedJson& out);
  static base::Result<void> Decode(const Json& in, Time& v, const Where& where);
  static bool Empty(const Time& v) { return v.IsZero(); }
  static std::string TypeName() { return "v1.Time"; }
};

template <>
struct Codec<Quantity> {
  static void Encode(const Quantity& v, OrderedJson& out) { out = v.String(); }
  static base::Result<void> Decode(const Json& in, Quantity& v, const Where& where);
  static bool Empty(const Quantity&) { return false; }
  static std::string TypeName() { return "resource.Quantity"; }
};

template <>
struct Codec<IntOrString> {
  static void Encode(const IntOrString& v, OrderedJson& out);
  static base::Result<void> Decode(const Json& in, IntOrString& v, const Where& where);
  static bool Empty(const IntOrString& v) { return v.Type == IntOrString::Int && v.IntVal == 0; }
  static std::string TypeName() { return "intstr.IntOrString"; }
};

template <>
struct Codec<RawJson> {
  static void Encode(const RawJson& v, OrderedJson& out);
  static base::Result<void> Decode(const Json& in, RawJson& v, const Where&) {
    v.value = in;
    return {};
  }
  static bool Empty(const RawJson& v) { return !v.value; }
  static std::string TypeName() { return "runtime.RawExtension"; }
};

// A raw record field that is written as `zero` (JSON text) while unset.
template <class T>
typename Fields<T>::Field RawMember(std::string key, RawJson T::*member, std::string_view zero,
                                    unsigned flags = kPlain) {
  typename Fields<T>::Field field = Member(std::move(key), member, flags);
  field.encode = [member, zero_form = OrderedJson::parse(zero)](const T& v, OrderedJson& out) {
    if ((v.*member).value) {
      Codec<RawJson>::Encode(v.*member, out);
    } else {
      out = zero_form;
    }
  };
  return field;
}

// Containers.
template <class T>
struct Codec<std::optional<T>> {
  static void Encode(const std::optional<T>& v, OrderedJson& out) {
    if (v) {
      Codec<T>::Encode(*v, out);
    } else {
      out = nullptr;
    }
  }
  static base::Result<void> Decode(const Json& in, std::optional<T>& v, const Where& where) {
    if (in.is_null()) {
      v.reset();
      return {};
    }
    v.emplace();
    return Codec<T>::Decode(in, *v, where);
  }
  static bool Empty(const std::optional<T>& v) { return !v; }
  static std::string TypeName() { return Codec<T>::TypeName(); }
};

template <class T>
struct Codec<std::vector<T>> {
  static void Encode(const std::vector<T>& v, OrderedJson& out) {
    out = OrderedJson::array();
    for (const T& item : v) Codec<T>::Encode(item, out.emplace_back());
  }
  static base::Result<void> Decode(const Json& in, std::vector<T>& v, const Where& where) {
    v.clear();
    if (in.is_null()) return {};
    if (!in.is_array()) return std::unexpected(TypeError(in, where, TypeName()));
    v.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      if (auto r = Codec<T>::Decode(in[i], v[i], where); !r) return r;
    }
    return {};
  }
  static bool Empty(const std::vector<T>& v) { return v.empty(); }
  static std::string TypeName() { return "[]" + Codec<T>::TypeName(); }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static void Encode(const std::map<std::string, T>& v, OrderedJson& out) {
    out = OrderedJson::object();
    for (const auto& [key, item] : v) Codec<T>::Encode(item, out[key]);
  }
  static base::Result<void> Decode(const Json& in, std::map<std::string, T>& v,
                                   const Where& where) {
    v.clear();
    if (in.is_null()) return {};
    if (!in.is_object()) return std::unexpected(TypeError(in, where, TypeName()));
    for (auto it = in.begin(); it != in.end(); ++it) {
      if (auto r = Codec<T>::Decode(it.value(), v[it.key()], where); !r) return r;
    }
    return {};
  }
  static bool Empty(const std::map<std::string, T>& v) { return v.empty(); }
  static std::string TypeName() { return "map[string]" + Codec<T>::TypeName(); }
};

// Records.
template <Record T>
struct Codec<T> {
  static void Encode(const T& v, OrderedJson& out) {
    out = OrderedJson::object();
    for (const auto& field : T::Fields().fields()) {
      if (field.flags & kInline) {
        OrderedJson inner;
        field.encode(v, inner);
        for (auto& [key, value] : inner.items()) out[key] = std::move(value);
      } else if (!(field.flags & kOpt) || !field.empty(v)) {
        field.encode(v, out[field.key]);
      }
    }
  }
  static base::Result<void> Decode(const Json& in, T& v, const Where& where) {
    if (in.is_null()) return {};
    if (!in.is_object()) return std::unexpected(TypeError(in, where, TypeName()));
    const Fields<T>& table = T::Fields();
    for (const auto& field : table.fields()) {
      if (field.flags & kInline) {
        if (auto r = field.decode(in, v, {table.name(), where.path}); !r) return r;
        continue;
      }
      auto it = in.find(field.key);
      if (it == in.end()) continue;
      std::string path = where.path.empty() ? field.key : where.path + "." + field.key;
      if (auto r = field.decode(*it, v, {table.name(), std::move(path)}); !r) return r;
    }
    return {};
  }
  static bool Empty(const T&) { return false; }
  static std::string TypeName() { return T::Fields().name(); }
};

// Whole documents.
template <class T>
OrderedJson ToJson(const T& value) {
  OrderedJson out;
  Codec<T>::Encode(value, out);
  return out;
}

template <class T>
base::Result<std::string> EncodeText(const T& value) {
  return base::WriteJson(ToJson(value));
}

template <class T>
base::Result<void> FromJson(const Json& in, T& value) {
  return Codec<T>::Decode(in, value, {});
}

template <class T>
base::Result<T> DecodeText(std::string_view text) {
  auto doc = base::ParseOrderedJson(text, base::JsonNumbers::kExact);
  if (!doc) return std::unexpected(doc.error());
  T value{};
  if (auto r = FromJson(*doc, value); !r) return std::unexpected(r.error());
  return value;
}

}  // namespace kube
