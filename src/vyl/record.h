// The log service's JSON documents, read and written by the base record
// codec (base/json_record.h): each record lists its fields once in a table.
//
//   struct Shard {
//     int ShardID = 0;
//     std::string Status;
//     static const base::JsonFields<Shard>& Fields();
//   };
//
// Writing is compact JSON in field order; a field marked kOmitEmpty is left
// out when empty, and an empty list or map that is written stands as null,
// the way a record that never had one is written. Reading fills each field
// from the member of its key exactly, otherwise from one equal to it without
// regard to letter case; members the record lacks and null values are
// ignored. A value of the wrong kind does not stop the reading: the rest is
// read and the first mismatch is the error, in the service's decoder's words
// ("json: cannot unmarshal string into Go struct field Shard.shardID of type
// int").
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/json_record.h"

namespace vyl {

using Json = base::Json;
using OrderedJson = base::OrderedJson;
using base::kOmitEmpty;

// The service's decoder: types named in the package "vyl", int of 32 bits.
inline constexpr base::JsonRules kRecordRules = {
    .keys = base::KeyMatch::kExactThenCaseFree,
    .mismatches = base::OnMismatch::kFirst,
    .empty_lists = base::EmptyLists::kNull,
    .paths = base::ErrorPath::kFromRecord,
    .package = "vyl",
    .int_bits = 32,
};

bool SameKey(std::string_view a, std::string_view b);

// The value in field order.
template <class T>
OrderedJson ToJson(const T& value) {
  return base::EncodeJson(value, kRecordRules);
}

// The compact text of the value.
template <class T>
base::Result<std::string> WriteDocument(const T& value) {
  return base::Marshal(ToJson(value));
}

// Reads a parsed value into out; the first mismatch is the error.
template <class T>
base::Result<void> ReadValue(const Json& in, T& out) {
  return base::DecodeJson(in, out, kRecordRules);
}

// Reads a text into out; a text that is not JSON leaves out as it was.
template <class T>
base::Result<void> ReadDocument(std::string_view text, T& out) {
  return base::DecodeJsonText(text, out, kRecordRules);
}

// Reads a text into out by a table of its own (for replies that name the
// same record's members differently).
template <class T>
base::Result<void> ReadDocument(std::string_view text, T& out, const base::JsonFields<T>& table) {
  base::Result<Json> doc = base::ParseJson(text, base::JsonNumbers::kAsWritten);
  if (!doc) return base::Fail(doc.error());
  return base::DecodeJson(*doc, out, table, kRecordRules);
}

}  // namespace vyl
