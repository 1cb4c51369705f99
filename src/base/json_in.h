// A read-only view of one value of a JSON document, whichever of the two
// document forms holds it (Json, members sorted; OrderedJson, members in the
// order read), so that one reader serves both without being written twice.
//
//   base::JsonIn in = doc;               // a Json or an OrderedJson
//   if (in.is_object()) {
//     base::JsonIn name = in.Find("name");
//     if (name && name.is_string()) use(name.string());
//     in.ForEachMember([&](const std::string& key, const base::JsonIn& value) { ...; return true;
//     });
//   }
//
// A view holds a pointer into its document, which must outlive it. The
// empty view (no value) tests false. Safe to use from several threads while
// the document does not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json.h"

namespace base {

class JsonIn {
 public:
  using Type = nlohmann::json::value_t;

  JsonIn() = default;
  JsonIn(const Json& value) : value_(&value), ordered_(false) {}
  JsonIn(const OrderedJson& value) : value_(&value), ordered_(true) {}

  explicit operator bool() const { return value_ != nullptr; }

  Type type() const;
  bool is_null() const { return type() == Type::null; }
  bool is_object() const { return type() == Type::object; }
  bool is_array() const { return type() == Type::array; }
  bool is_string() const { return type() == Type::string; }
  bool is_boolean() const { return type() == Type::boolean; }
  bool is_number() const { return is_number_integer() || type() == Type::number_float; }
  bool is_number_integer() const {
    return type() == Type::number_integer || type() == Type::number_unsigned;
  }
  bool is_number_unsigned() const { return type() == Type::number_unsigned; }
  bool is_number_float() const { return type() == Type::number_float; }
  // The reader's name of the type: "null", "object", "number", "boolean", ...
  const char* type_name() const;

  // Arrays and objects: the number of elements or members.
  std::size_t size() const;
  // The element at i of an array.
  JsonIn operator[](std::size_t i) const;
  // The member of an object with exactly this key; the empty view if none.
  JsonIn Find(std::string_view key) const;
  // Calls f(key, value) for each member of an object in the document's order
  // until it returns false.
  template <class F>
  void ForEachMember(F&& f) const {
    EachMember(
        [](void* state, const std::string& key, const JsonIn& value) {
          return (*static_cast<std::remove_reference_t<F>*>(state))(key, value);
        },
        &f);
  }

  const std::string& string() const;
  bool boolean() const;
  std::int64_t integer() const;
  std::uint64_t unsigned_integer() const;
  double number() const;
  // The digits of an integer literal beyond 64 bits (JsonNumbers::kExact).
  const std::vector<std::uint8_t>* raw_text() const;

  // The value in the document it came from, or nullptr for the other form.
  const Json* json() const { return ordered_ ? nullptr : static_cast<const Json*>(value_); }
  const OrderedJson* ordered_json() const {
    return ordered_ ? static_cast<const OrderedJson*>(value_) : nullptr;
  }
  // A copy in either form; members of a sorted copy are in key order.
  Json ToJson() const;
  OrderedJson ToOrderedJson() const;

  // DescribeJsonValue of the value; its compact text (nlohmann's dump).
  std::string Describe() const;
  std::string Dump() const;

 private:
  using MemberVisitor = bool (*)(void* state, const std::string& key, const JsonIn& value);
  void EachMember(MemberVisitor visit, void* state) const;

  const void* value_ = nullptr;
  bool ordered_ = false;
};

}  // namespace base
