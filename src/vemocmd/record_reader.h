// Reads a platform reply object into a typed record the way the platform's
// own client reads it: members match the record's keys without regard to case
// (an exact match first), unknown members are ignored, a missing member or
// null leaves the field as it is, and a value of the wrong JSON kind fails the
// read with a text naming the field. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace vemocmd {

class RecordReader {
 public:
  // `type` is the record's type as the error texts name it ("Resource");
  // `path` is the chain of keys that led here ("Task.TaskItems").
  RecordReader(const base::Json& object, std::string type, std::string path);

  // The member for the key, or nullptr when it is missing or null.
  const base::Json* Find(std::string_view key) const;

  base::Result<void> Text(std::string_view key, std::string& field) const;
  base::Result<void> Int64(std::string_view key, int64_t& field) const;
  base::Result<void> TextMap(std::string_view key, std::map<std::string, std::string>& field) const;

  // A reader for the nested object at the key, or the kind error when the
  // member is no object. `type` names the nested record's type.
  base::Result<RecordReader> Nested(const base::Json& value, std::string_view key,
                                    std::string type) const;

  // "json: cannot unmarshal <kind> into Go struct field <path>.<key> of type <type>"
  base::Error KindError(const base::Json& value, std::string_view key, std::string_view type) const;

  // Fails unless the document is an object (or null, which reads as empty).
  static base::Result<void> CheckObject(const base::Json& document, std::string_view type);

 private:
  const base::Json& object_;
  std::string type_;
  std::string path_;
};

}  // namespace vemocmd
