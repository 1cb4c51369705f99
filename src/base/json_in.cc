/*
 * Carries out every accessor by testing ordered_ and casting the untyped value_ pointer back to
 * the document form it was made from. The constructors set pointer and flag together, which is
 * what makes the casts valid. Accessors dereference the pointer at once, so the empty view has to
 * be ruled out before calling them. Elements and members come back as new views into the same
 * document, while ToJson and ToOrderedJson copy.
 */
#include "base/json_in.h"

namespace base {
namespace {

const Json& AsJson(const void* v) { return *static_cast<const Json*>(v); }
const OrderedJson& AsOrdered(const void* v) { return *static_cast<const OrderedJson*>(v); }

}  // namespace

JsonIn::Type JsonIn::type() const {
  return ordered_ ? AsOrdered(value_).type() : AsJson(value_).type();
}

const char* JsonIn::type_name() const {
  return ordered_ ? AsOrdered(value_).type_name() : AsJson(value_).type_name();
}

std::size_t JsonIn::size() const {
  return ordered_ ? AsOrdered(value_).size() : AsJson(value_).size();
}

// The index must be below size(), as nlohmann's const operator[] does not check the range of an
// array.
JsonIn JsonIn::operator[](std::size_t i) const {
  if (ordered_) return JsonIn(AsOrdered(value_)[i]);
  return JsonIn(AsJson(value_)[i]);
}

// The ordered form stores members as a list and is scanned from the front, so a lookup costs time
// in proportion to its size; the sorted form is a tree search. On a value that is no object
// get_ref throws.
JsonIn JsonIn::Find(std::string_view key) const {
  if (ordered_) {
    const auto& members = AsOrdered(value_).get_ref<const OrderedJson::object_t&>();
    for (const auto& [name, value] : members) {
      if (name == key) return JsonIn(value);
    }
    return {};
  }
  const auto& members = AsJson(value_).get_ref<const Json::object_t&>();
  auto it = members.find(key);
  return it == members.end() ? JsonIn() : JsonIn(it->second);
}

void JsonIn::EachMember(MemberVisitor visit, void* state) const {
  if (ordered_) {
    for (const auto& [key, value] : AsOrdered(value_).get_ref<const OrderedJson::object_t&>()) {
      if (!visit(state, key, JsonIn(value))) return;
    }
    return;
  }
  for (const auto& [key, value] : AsJson(value_).get_ref<const Json::object_t&>()) {
    if (!visit(state, key, JsonIn(value))) return;
  }
}

const std::string& JsonIn::string() const {
  return ordered_ ? AsOrdered(value_).get_ref<const std::string&>()
                  : AsJson(value_).get_ref<const std::string&>();
}

bool JsonIn::boolean() const {
  return ordered_ ? AsOrdered(value_).get<bool>() : AsJson(value_).get<bool>();
}

// nlohmann's get converts between number types, so a float 1.5 would come back as 1; callers that
// must refuse such values test is_number_integer() first.
std::int64_t JsonIn::integer() const {
  return ordered_ ? AsOrdered(value_).get<std::int64_t>() : AsJson(value_).get<std::int64_t>();
}

std::uint64_t JsonIn::unsigned_integer() const {
  return ordered_ ? AsOrdered(value_).get<std::uint64_t>() : AsJson(value_).get<std::uint64_t>();
}

double JsonIn::number() const {
  return ordered_ ? AsOrdered(value_).get<double>() : AsJson(value_).get<double>();
}

const std::vector<std::uint8_t>* JsonIn::raw_text() const {
  return ordered_ ? RawTextBytes(AsOrdered(value_)) : RawTextBytes(AsJson(value_));
}

Json JsonIn::ToJson() const { return ordered_ ? Json(AsOrdered(value_)) : AsJson(value_); }

OrderedJson JsonIn::ToOrderedJson() const {
  return ordered_ ? AsOrdered(value_) : OrderedJson(AsJson(value_));
}

std::string JsonIn::Describe() const {
  return ordered_ ? DescribeJsonValue(AsOrdered(value_)) : DescribeJsonValue(AsJson(value_));
}

std::string JsonIn::Dump() const {
  return ordered_ ? AsOrdered(value_).dump() : AsJson(value_).dump();
}

}  // namespace base
