// The data a template is rendered with: a JSON value in which a record is an
// object marked with its type name (kTypeKey), so that a field it lacks is an
// execution error while a missing map key is not, together with the record's
// secret values, masked in every line that shows rendered text. A record may
// carry its JSON form (kJsonKey: what toJson writes, by the JSON names) and
// its text form (kTextKey: what printing writes) where its fields do not make
// them, or stand for a null reference (kNilKey); a record embedded in another
// is a field named by kEmbedKey, the second member, whose fields the outer
// record shows as its own. A map of a record's carries the zero value of its
// elements (kZeroKey, its first member), which a look-up of a missing key
// gives. Members whose names start with "\x01" are hidden from templates.
// Plain values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "pkg/vemo/service.h"

namespace pkg::vemo {

// The member that marks an object as a record and names its type.
inline constexpr char kTypeKey[] = "\x01type";
inline constexpr char kJsonKey[] = "\x01json";
inline constexpr char kTextKey[] = "\x01text";
inline constexpr char kNilKey[] = "\x01nil";
// In octal: "\x01e" would be one hexadecimal escape.
inline constexpr char kEmbedKey[] = "\001embed";
inline constexpr char kZeroKey[] = "\x01zero";

struct TemplateData {
  base::OrderedJson value;
  std::vector<std::string> secrets;
};

// The type of a record's list field, which the list's value does not tell
// ("[]string", "[]v1.Container"); empty for any other field.
std::string_view ListType(std::string_view record_type, std::string_view field);

// Whether a record of the type has the field, for what a template cannot
// read of it: the fields of a reference to nothing, and a handle's private
// fields. Empty for a type whose fields are not known.
std::optional<bool> HasField(std::string_view record_type, std::string_view field);

// A record value: fields by their Go names, in declaration order.
base::OrderedJson Record(const std::string& type, base::OrderedJson fields);

// The service record with its ServiceOption embedded; its server
// configuration without the secret fields; the cluster client and the
// database handle as records without fields (a null reference when absent).
TemplateData ServiceData(const Service& service);

// text with every non-empty secret replaced by "***", in each form a
// template can write it (as it is, JSON-escaped, quoted, base64), longer
// forms first.
std::string Mask(std::string text, std::vector<std::string> secrets);

}  // namespace pkg::vemo
