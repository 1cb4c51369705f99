// The values a template holds and how it shows them. A value is a JSON value
// in which a record (template_data.h) is an object marked with its type name;
// an integer is a signed int, an unsigned one a uint (a record's unsigned
// field). Besides the text a template prints and the type name its messages
// give, the truth, comparison, JSON form and key order that the executor and
// the functions share. Pure functions; safe to call from any thread.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace pkg::vemo {

using TemplateValue = base::OrderedJson;

// What a function's parameter takes. A value of another kind is refused
// before the call, as a constant of another kind is.
enum class Param {
  kValue,    // any value as it is, a missing one too (the language's own functions)
  kAny,      // any value; a missing one is null
  kString,   // a text
  kInt,      // an integer
  kStrings,  // a list of texts; a missing one is empty
};

struct TemplateFunc {
  std::vector<Param> params;
  bool variadic = false;  // the last parameter takes any number of values
  std::function<base::Result<TemplateValue>(std::vector<TemplateValue>& args)> call;
  // In the place of call, for a function whose messages name its operands'
  // types: it is given the type of each operand that is a list a record
  // holds ("[]string"), empty for the others.
  std::function<base::Result<TemplateValue>(std::vector<TemplateValue>& args,
                                            const std::vector<std::string_view>& list_types)>
      typed_call = nullptr;
};
using FuncMap = std::map<std::string, TemplateFunc, std::less<>>;

// The text an action prints: "<no value>" for a missing or null value, else
// FormatValue, a reference to a record shown as the record.
std::string PrintValue(const TemplateValue& value);
// The value's default text form, a null as "<nil>" wherever it stands.
std::string FormatValue(const TemplateValue& value);
// The type a template's messages name for a value: string, int, uint,
// float64, bool, []interface {}, map[string]interface {} (a record's map
// names the type of its elements), a record's type, or nil.
std::string TypeName(const TemplateValue& value);
// The same, or list_type where it names the type of a list a record holds.
std::string TypeName(const TemplateValue& value, std::string_view list_type);

namespace template_internal {

// A value that is not there (a missing map key): printed "<no value>", a
// field of it is missing too, where a field of null is an error.
const TemplateValue& Missing();
inline bool IsMissing(const TemplateValue& v) { return v.is_discarded(); }

bool IsRecord(const TemplateValue& v);
// A member that templates do not see.
bool IsHidden(const std::string& key);
// A record that stands for a reference to nothing (printed "<nil>").
bool IsNilPointer(const TemplateValue& v);
// The text a record prints as where it has one of its own (a time's).
const std::string* OwnText(const TemplateValue& v);
// The member of a record, or of the record it embeds; nullptr when it has none.
// list_type, when given, receives the type of a list member (ListType).
const TemplateValue* FindField(const TemplateValue& record, const std::string& name,
                               std::string_view* list_type = nullptr);
// A record's map, whose elements are of one type: what it gives for a key it
// lacks is the zero value of that type, where a plain map gives nothing.
bool IsTypedMap(const TemplateValue& map);
TemplateValue MapZero(const TemplateValue& map);
// The members of a map or record that templates see.
std::size_t VisibleSize(const TemplateValue& v);
// Whether if, with, and, or and not take the value as true.
bool Truth(const TemplateValue& v);
// Whether eq may compare the value with one of its own kind.
bool Comparable(const TemplateValue& v);
// What toJson writes: a record's JSON form where it has one, otherwise its
// fields by their Go names (an embedded record's among them); a map's
// members sorted.
TemplateValue JsonForm(const TemplateValue& v);
// The keys in the order a template walks and prints them: a map's sorted, a
// record's in field order without its hidden members.
std::vector<std::string> SortedKeys(const TemplateValue& map);
// A failure of a template's parsing, execution or functions.
std::unexpected<base::Error> Err(std::string message);

}  // namespace template_internal
}  // namespace pkg::vemo
