// The workflow values whose JSON form is their own: Item (any JSON value,
// kept as its text), Amount (a number kept as its text), Int64OrString (a
// text or a 64-bit integer, always written as a text) and ResourceDuration
// (a count of seconds). Plain values, safe to copy between threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "kube/codec.h"

namespace workflow::v1alpha1 {

// The kind of an Item's value.
enum class Type { Number = 0, String = 1, Bool = 2, Map = 3, List = 4 };

struct Item {
  std::string Value;  // JSON text; empty for an item without value

  void UnmarshalJSON(std::string_view value) { Value = std::string(value); }
  // The stored text unchecked; null for an item without value.
  std::string MarshalJSON() const { return Value.empty() ? "null" : Value; }
  Type GetType() const;
  std::string GetStrVal() const;
  std::map<std::string, Item> GetMapVal() const;
  std::vector<Item> GetListVal() const;
  // The compact JSON text with HTML escapes; a JSON string loses its quotes.
  base::Result<std::string> String() const;
  base::Result<std::string> Format() const { return String(); }
  base::Result<void> DeepCopyInto(Item& out) const;
  bool operator==(const Item&) const = default;
};

struct Amount {
  std::string Value;  // JSON text of the element, quotes included for a string

  void UnmarshalJSON(std::string_view data) { Value = std::string(data); }
  std::string MarshalJSON() const { return Value; }
  base::Result<double> Float64() const;
  bool operator==(const Amount&) const = default;
};

struct Int64OrString {
  std::string Value;

  base::Result<void> UnmarshalJSON(std::string_view value);
  std::string MarshalJSON() const;
  std::string String() const { return Value; }
  bool operator==(const Int64OrString&) const = default;
};

// The text of an optional value; "<nil>" when absent.
std::string String(const std::optional<Int64OrString>& v);

struct ResourceDuration {
  std::int64_t Seconds = 0;

  base::Duration Duration() const;
  std::string String() const;
  bool operator==(const ResourceDuration&) const = default;
};

// Writes a document compactly; a value holding text that is not JSON fails
// with the encoder's error.
template <class T>
base::Result<std::string> Marshal(const T& value) {
  return base::Marshal(kube::ToJson(value));
}

}  // namespace workflow::v1alpha1

namespace kube {

// The element's text as the reader saw it (compact, HTML characters as they are).
std::string RawText(const Json& in);
// An item's or amount's text: its bytes in the document being read, else RawText.
std::string ItemText(const Json& in);

template <>
struct Codec<workflow::v1alpha1::Item> {
  static void Encode(const workflow::v1alpha1::Item& v, OrderedJson& out) {
    out = base::RawJsonText("v1alpha1.Item", v.MarshalJSON());
  }
  static base::Result<void> Decode(const Json& in, workflow::v1alpha1::Item& v, const Where&) {
    v.Value = ItemText(in);
    return {};
  }
  static bool Empty(const workflow::v1alpha1::Item& v) { return v.Value.empty(); }
  static std::string TypeName() { return "v1alpha1.Item"; }
};

template <>
struct Codec<workflow::v1alpha1::Amount> {
  static void Encode(const workflow::v1alpha1::Amount& v, OrderedJson& out) {
    out = base::RawJsonText("v1alpha1.Amount", v.Value);
  }
  static base::Result<void> Decode(const Json& in, workflow::v1alpha1::Amount& v, const Where&) {
    v.Value = ItemText(in);
    return {};
  }
  static bool Empty(const workflow::v1alpha1::Amount& v) { return v.Value.empty(); }
  static std::string TypeName() { return "v1alpha1.Amount"; }
};

template <>
struct Codec<workflow::v1alpha1::Int64OrString> {
  static void Encode(const workflow::v1alpha1::Int64OrString& v, OrderedJson& out) {
    out = v.Value;
  }
  static base::Result<void> Decode(const Json& in, workflow::v1alpha1::Int64OrString& v,
                                   const Where& where);
  static bool Empty(const workflow::v1alpha1::Int64OrString& v) { return v.Value.empty(); }
  static std::string TypeName() { return "v1alpha1.Int64OrString"; }
};

template <>
struct Codec<workflow::v1alpha1::ResourceDuration> {
  static void Encode(const workflow::v1alpha1::ResourceDuration& v, OrderedJson& out) {
    out = v.Seconds;
  }
  static base::Result<void> Decode(const Json& in, workflow::v1alpha1::ResourceDuration& v,
                                   const Where& where) {
    return Codec<std::int64_t>::Decode(in, v.Seconds, where);
  }
  static bool Empty(const workflow::v1alpha1::ResourceDuration& v) { return v.Seconds == 0; }
  static std::string TypeName() { return "v1alpha1.ResourceDuration"; }
};

}  // namespace kube
