/*
 * Turns JSON documents into Unstructured trees and back, and merges one tree into another. Read
 * clears the target, checks that the input is an object and hands the whole document to
 * DecodeValue, which calls itself for nested values. Write and EncodeValue call one another on the
 * way out, one level of nesting at a time. Numbers too large for a signed 64-bit integer travel as
 * JSONNumber text in both directions, and both sides have to agree on that.
 */
#include "pkg/crd/unstructured.h"

#include <limits>

#include "base/json.h"

namespace pkg::crd {
namespace {

// null, "", a numeric zero or false: a value that other's may replace.
bool IsZeroValue(const JSONValue& value) {
  // Arrays and objects fall to the last branch, so an empty one is not zero. A JSONNumber is zero
  // only when its text is empty: the text "0" is not.
  return std::visit(
      [](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          return true;
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v.empty();
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
          return v == 0;
        } else if constexpr (std::is_same_v<T, bool>) {
          return !v;
        } else if constexpr (std::is_same_v<T, JSONNumber>) {
          return v.Text.empty();
        } else {
          return false;
        }
      },
      value.V);
}

// Overwrites out with value. Nested objects go through the codec's Write, which comes back here
// for their members.
void EncodeValue(const JSONValue& value, kube::OrderedJson& out) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Unstructured>) {
          base::JsonCodec<Unstructured>::Write(v, out, kube::kRules);
        } else if constexpr (std::is_same_v<T, JSONArray>) {
          out = kube::OrderedJson::array();
          // emplace_back gives a reference to the new element, which is filled in place. The
          // nested call appends only inside that element, so the reference stays valid.
          for (const JSONValue& item : v) EncodeValue(item, out.emplace_back());
        } else if constexpr (std::is_same_v<T, JSONNumber>) {
          // An integer keeps its digits, however many; kept text that is not
          // a JSON number cannot be written as one.
          auto number = base::ParseJson(v.Text, base::JsonNumbers::kExact);
          if (number && (number->is_number_integer() || base::RawTextBytes(*number))) {
            out = base::RawJsonText("json.Number", v.Text);
          } else if (number && number->is_number()) {
            // A number that was parsed to a double goes out as that double, so its spelling may
            // differ from Text.
            out = *number;
          } else {
            out = v.Text;
          }
        } else {
          out = v;
        }
      },
      value.V);
}

JSONValue DecodeValue(const kube::Json& in) {
  switch (in.type()) {
    case kube::Json::value_t::object: {
      Unstructured map;
      // The map sorts by key, so a document read and written again has its keys in byte order, not
      // in the order they came in.
      for (auto it = in.begin(); it != in.end(); ++it) map.Values[it.key()] = DecodeValue(*it);
      return {std::move(map)};
    }
    case kube::Json::value_t::array: {
      JSONArray items;
      for (const auto& item : in) items.push_back(DecodeValue(item));
      return {std::move(items)};
    }
    case kube::Json::value_t::string:
      return {in.get<std::string>()};
    case kube::Json::value_t::boolean:
      return {in.get<bool>()};
    case kube::Json::value_t::number_integer:
      return {in.get<std::int64_t>()};
    case kube::Json::value_t::number_unsigned: {
      auto u = in.get<std::uint64_t>();
      // 9223372036854775807 still fits and becomes an int64; 9223372036854775808 does not and is
      // kept as its digits.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return {static_cast<std::int64_t>(u)};
      }
      return {JSONNumber{std::to_string(u)}};
    }
    case kube::Json::value_t::number_float:
      return {in.get<double>()};
    case kube::Json::value_t::binary:
      // An integer literal beyond 64 bits, as the reader kept it.
      if (const auto* digits = base::RawTextBytes(in)) {
        return {JSONNumber{std::string(digits->begin(), digits->end())}};
      }
      // Binary data that is not a kept number has no kind of its own here and becomes null.
      return {nullptr};
    default:
      return {nullptr};
  }
}

}  // namespace

JSONArray Override(const JSONArray&, const JSONArray& theirs) { return theirs; }

// The variant's alternatives own their contents by value, so a plain copy is already deep;
// DeepCopy below relies on the same.
JSONValue DeepCopyJSONValue(const JSONValue& value) { return value; }

Unstructured Unstructured::DeepCopy() const { return *this; }

bool Unstructured::operator==(const Unstructured&) const = default;

// Works in two passes: the first settles the keys both maps hold, the second brings in the keys
// that only other holds. other is left unchanged.
void Unstructured::Merge(const Unstructured& other, const SliceMergeFunc& merge) {
  for (auto& [key, mine] : Values) {
    auto it = other.Values.find(key);
    if (it == other.Values.end()) continue;
    const JSONValue& theirs = it->second;
    auto* my_map = std::get_if<Unstructured>(&mine.V);
    auto* their_map = std::get_if<Unstructured>(&theirs.V);
    auto* my_array = std::get_if<JSONArray>(&mine.V);
    auto* their_array = std::get_if<JSONArray>(&theirs.V);
    // {"a":{"x":1}} merged with {"a":{"y":2}} gives {"a":{"x":1,"y":2}}; the same merge function
    // is passed down to nested arrays.
    if (my_map && their_map) {
      my_map->Merge(*their_map, merge);
    } else if (my_array && their_array) {
      // The new array is complete before it replaces mine.V, which my_array still points into.
      mine.V = merge ? merge(*my_array, *their_array) : Override(*my_array, *their_array);
    } else {
      // Also taken when the kinds differ, and a null in other wins too: 1 merged with null gives
      // null.
      mine = theirs;
    }
  }
  for (const auto& [key, theirs] : other.Values) {
    auto it = Values.find(key);
    if (it == Values.end() || IsZeroValue(it->second)) Values[key] = theirs;
  }
}

}  // namespace pkg::crd

void base::JsonCodec<pkg::crd::Unstructured>::Write(const pkg::crd::Unstructured& v,
                                                    OrderedJson& out, const JsonRules&) {
  // Set first so that an empty map is written as {} and not as null.
  out = OrderedJson::object();
  for (const auto& [key, value] : v.Values) pkg::crd::EncodeValue(value, out[key]);
}

void base::JsonCodec<pkg::crd::Unstructured>::Read(const JsonIn& in, pkg::crd::Unstructured& v,
                                                   JsonReading& at) {
  v.Values.clear();
  // A null reads as an empty map. On a mismatch v is left empty as well, since it was cleared
  // before the checks.
  if (in.is_null()) return;
  if (!in.is_object()) return at.Mismatch(in, kJsonKind<pkg::crd::Unstructured>);
  const OrderedJson* doc = in.ordered_json();
  // std::get cannot fail here: the input is known to be an object, and DecodeValue returns an
  // Unstructured for an object.
  v = std::get<pkg::crd::Unstructured>(
      pkg::crd::DecodeValue(doc != nullptr ? *doc : in.ToOrderedJson()).V);
}
