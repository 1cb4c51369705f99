// The cells of the bordered tables that list platform records: a member of a
// reply's JSON object as the table shows it. Pure functions.
#pragma once

#include <string>

#include "base/json.h"

namespace vemocmd {

// The member, or null when element is no object or has no such member.
const base::Json* MemberOf(const base::Json& element, const char* key);
// The member's text, empty when it is missing or no text.
std::string TextCell(const base::Json& element, const char* key);
// The integer part of the member's number, in decimal; empty when it is
// missing or no number.
std::string IntegerCell(const base::Json& element, const char* key);

}  // namespace vemocmd
