/*
 * Reads typed fields out of a JSON object and words its errors like those of Go's JSON decoder.
 * Text, Int64 and TextMap look their key up through Find, leave the field alone when it finds
 * nothing, and otherwise store the value or return a KindError. Nested makes a reader for an inner
 * object and extends the path, so an error deep inside still names the whole way to its field.
 */
#include "vemocmd/record_reader.h"

#include <cmath>
#include <limits>
#include <utility>

#include "base/strconv.h"

namespace vemocmd {
namespace {

std::string KindName(const base::Json& value) {
  if (value.is_string()) return "string";
  if (value.is_number()) return "number";
  if (value.is_boolean()) return "bool";
  if (value.is_array()) return "array";
  return "object";
}

}  // namespace

RecordReader::RecordReader(const base::Json& object, std::string type, std::string path)
    : object_(object), type_(std::move(type)), path_(std::move(path)) {}

// An exact key wins; only without one does the first member that differs in ASCII case count. Null
// is reported as absent, so an exact key holding null also hides a case variant that has a value.
const base::Json* RecordReader::Find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  const base::Json* found = nullptr;
  if (auto it = object_.find(key); it != object_.end()) {
    found = &*it;
  } else {
    for (auto member = object_.begin(); member != object_.end(); ++member) {
      if (base::EqualFoldAscii(member.key(), key)) {
        found = &member.value();
        break;
      }
    }
  }
  return found == nullptr || found->is_null() ? nullptr : found;
}

// For int64 the offending number is quoted too: 1.5 under key "Count" and path "Spec" reads
// "number 1.5" and names the field "Spec.Count" after the type.
base::Error RecordReader::KindError(const base::Json& value, std::string_view key,
                                    std::string_view type) const {
  std::string kind = KindName(value);
  if (value.is_number() && type == "int64") kind += " " + value.dump();
  std::string field = path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  return base::Error(base::ErrorKind::kParse, "json: cannot unmarshal " + kind +
                                                  " into Go struct field " + type_ + "." + field +
                                                  " of type " + std::string(type));
}

base::Result<void> RecordReader::Text(std::string_view key, std::string& field) const {
  const base::Json* value = Find(key);
  if (value == nullptr) return {};
  if (!value->is_string()) return std::unexpected(KindError(*value, key, "string"));
  field = value->get<std::string>();
  return {};
}

// A number written as a float is accepted when it is whole: 1e3 is stored as 1000, while 2.5 is an
// error. The range test must precede the cast, which is undefined for a double outside int64.
base::Result<void> RecordReader::Int64(std::string_view key, int64_t& field) const {
  const base::Json* value = Find(key);
  if (value == nullptr) return {};
  if (value->is_number_integer()) {
    field = value->get<int64_t>();
    return {};
  }
  if (value->is_number_float()) {
    double d = value->get<double>();
    // The range test is on doubles: 2^63 itself does not fit.
    if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      field = static_cast<int64_t>(d);
      return {};
    }
  }
  return std::unexpected(KindError(*value, key, "int64"));
}

// Merges into the map: entries already there stay unless the same key comes again, and null
// members are skipped. A member of the wrong kind stops the read with the earlier ones already
// stored, and the error names the map's key, not the member's.
base::Result<void> RecordReader::TextMap(std::string_view key,
                                         std::map<std::string, std::string>& field) const {
  const base::Json* value = Find(key);
  if (value == nullptr) return {};
  if (!value->is_object()) return std::unexpected(KindError(*value, key, "map[string]string"));
  for (auto member = value->begin(); member != value->end(); ++member) {
    if (member->is_null()) continue;
    if (!member->is_string()) return std::unexpected(KindError(*member, key, "string"));
    field[member.key()] = member->get<std::string>();
  }
  return {};
}

// The "vemocmd." prefix goes only into this error; the new reader gets the type as passed. Path
// "A" and key "B" give it the path "A.B".
base::Result<RecordReader> RecordReader::Nested(const base::Json& value, std::string_view key,
                                                std::string type) const {
  if (!value.is_object()) return std::unexpected(KindError(value, key, "vemocmd." + type));
  std::string path = path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  return RecordReader(value, std::move(type), std::move(path));
}

// Null passes as a document because Find then reports every key as absent, so a reader over it
// changes no field.
base::Result<void> RecordReader::CheckObject(const base::Json& document, std::string_view type) {
  if (document.is_object() || document.is_null()) return {};
  return base::Fail(base::ErrorKind::kParse, "json: cannot unmarshal " + KindName(document) +
                                                 " into Go value of type vemocmd." +
                                                 std::string(type));
}

}  // namespace vemocmd
