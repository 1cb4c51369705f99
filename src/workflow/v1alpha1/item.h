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

namespace workflow::v1alpha1 {

// The element's text as the reader saw it (compact, HTML characters as they are).
std::string RawText(const base::JsonIn& in);
// An item's or amount's text: its bytes in the document being read (the
// RawItems of the read's context), else RawText.
std::string ItemText(const base::JsonIn& in, const base::JsonReading& at);

}  // namespace workflow::v1alpha1

template <>
struct base::JsonCodec<workflow::v1alpha1::Item> {
  static constexpr JsonShape kShape = JsonShape::kOther;
  static void Write(const workflow::v1alpha1::Item& v, OrderedJson& out, const JsonRules&) {
    out = RawJsonText("v1alpha1.Item", v.MarshalJSON());
  }
  static void Read(const JsonIn& in, workflow::v1alpha1::Item& v, JsonReading& at) {
    v.Value = workflow::v1alpha1::ItemText(in, at);
  }
  static bool Empty(const workflow::v1alpha1::Item& v) { return v.Value.empty(); }
  static std::string Name(const JsonRules&) { return "v1alpha1.Item"; }
};

template <>
struct base::JsonCodec<workflow::v1alpha1::Amount> {
  static constexpr JsonShape kShape = JsonShape::kOther;
  static void Write(const workflow::v1alpha1::Amount& v, OrderedJson& out, const JsonRules&) {
    out = RawJsonText("v1alpha1.Amount", v.Value);
  }
  static void Read(const JsonIn& in, workflow::v1alpha1::Amount& v, JsonReading& at) {
    v.Value = workflow::v1alpha1::ItemText(in, at);
  }
  static bool Empty(const workflow::v1alpha1::Amount& v) { return v.Value.empty(); }
  static std::string Name(const JsonRules&) { return "v1alpha1.Amount"; }
};

template <>
struct base::JsonCodec<workflow::v1alpha1::Int64OrString> {
  static constexpr JsonShape kShape = JsonShape::kOther;
  static void Write(const workflow::v1alpha1::Int64OrString& v, OrderedJson& out,
                    const JsonRules&) {
    out = v.Value;
  }
  static void Read(const JsonIn& in, workflow::v1alpha1::Int64OrString& v, JsonReading& at);
  static bool Empty(const workflow::v1alpha1::Int64OrString& v) { return v.Value.empty(); }
  static std::string Name(const JsonRules&) { return "v1alpha1.Int64OrString"; }
};

template <>
struct base::JsonCodec<workflow::v1alpha1::ResourceDuration> {
  static constexpr JsonShape kShape = JsonShape::kOther;
  static void Write(const workflow::v1alpha1::ResourceDuration& v, OrderedJson& out,
                    const JsonRules&) {
    out = v.Seconds;
  }
  static void Read(const JsonIn& in, workflow::v1alpha1::ResourceDuration& v, JsonReading& at) {
    JsonCodec<std::int64_t>::Read(in, v.Seconds, at);
  }
  static bool Empty(const workflow::v1alpha1::ResourceDuration& v) { return v.Seconds == 0; }
  static std::string Name(const JsonRules&) { return "v1alpha1.ResourceDuration"; }
};
