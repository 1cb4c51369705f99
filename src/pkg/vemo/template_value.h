// The values a template holds and how it shows them. A value is a JSON value
// in which a record (template_data.h) is an object marked with its type name;
// besides the text a template prints and the type name its messages give,
// the truth, JSON form and key order that the executor and the functions
// share. Pure functions; safe to call from any thread.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace pkg::vemo {

using TemplateValue = base::OrderedJson;
using TemplateFunc =
    std::function<base::Result<TemplateValue>(const std::vector<TemplateValue>& args)>;
using FuncMap = std::map<std::string, TemplateFunc, std::less<>>;

// The text form of a value as the template prints it.
std::string PrintValue(const TemplateValue& value);
// The type a template's messages name for a value: string, int, float64,
// bool, []interface {}, map[string]interface {}, a record's type, or nil.
std::string TypeName(const TemplateValue& value);

namespace template_internal {

bool IsRecord(const TemplateValue& v);
// A record's member that templates do not see.
bool IsHidden(const std::string& key);
// Whether if, with, and, or and not take the value as true.
bool Truth(const TemplateValue& v);
// What toJson writes: a record's JSON form where it has one, otherwise its
// fields by their Go names.
TemplateValue JsonForm(const TemplateValue& v);
// The keys in the order a template walks and prints them: a map's sorted, a
// record's in field order without its hidden members.
std::vector<std::string> SortedKeys(const TemplateValue& map);
// A failure of a template's parsing, execution or functions.
std::unexpected<base::Error> Err(std::string message);

}  // namespace template_internal
}  // namespace pkg::vemo
