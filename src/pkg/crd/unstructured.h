// Unstructured: a JSON object held as a map from keys to values of eight
// kinds (object, array, text, 64-bit integer, flag, 64-bit float, a number
// kept as its decimal text, null), with a deep copy and a merge. Integer
// literals beyond the 64-bit signed range, either side, are kept as their
// text, so they survive a read and a write unchanged. Plain values that
// belong to one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "kube/codec.h"

namespace pkg::crd {

struct JSONValue;
using JSONArray = std::vector<JSONValue>;

// A number held as the text it was written with.
struct JSONNumber {
  std::string Text;
  bool operator==(const JSONNumber&) const = default;
};

// The other map's array is the second argument.
using SliceMergeFunc = std::function<JSONArray(const JSONArray&, const JSONArray&)>;

// A SliceMergeFunc that takes the other map's array.
JSONArray Override(const JSONArray& mine, const JSONArray& theirs);

class Unstructured {
 public:
  std::map<std::string, JSONValue> Values;

  Unstructured DeepCopy() const;
  // Merges other into this map: shared objects merge key by key, shared
  // arrays through merge (Override when empty), any other shared key takes
  // other's value, and other's keys land where this map has none or holds a
  // null, "", 0 or false.
  void Merge(const Unstructured& other, const SliceMergeFunc& merge = nullptr);

  bool operator==(const Unstructured&) const;
};

struct JSONValue {
  std::variant<std::nullptr_t, Unstructured, JSONArray, std::string, std::int64_t, bool, double,
               JSONNumber>
      V;
  bool operator==(const JSONValue&) const = default;
};

JSONValue DeepCopyJSONValue(const JSONValue& value);

}  // namespace pkg::crd

template <>
struct base::JsonCodec<pkg::crd::Unstructured> {
  static constexpr JsonShape kShape = JsonShape::kOther;
  static void Write(const pkg::crd::Unstructured& v, OrderedJson& out, const JsonRules&);
  static void Read(const JsonIn& in, pkg::crd::Unstructured& v, JsonReading& at);
  static bool Empty(const pkg::crd::Unstructured& v) { return v.Values.empty(); }
  static std::string Name(const JsonRules&) { return "v1.Unstructured"; }
};
