// The template language's printf: the verbs (%v %+v %s %q %d %x %X %o %O %b %e
// %E %f %F %g %G %t %c %U %%, and %p of a reference), the flags ("-", "+",
// "#", "0", " "), width and precision (either of them "*" to take it from the
// arguments) of the language's formatter, for the kinds of value a template
// holds: text, integer, float, bool, null, list, map and record, the verb
// applying to each element, key and field. A wrong, missing or
// extra argument is written as the formatter writes it: "%!d(string=x)",
// "%!s(MISSING)", "%!(EXTRA int=1, string=x)", "%!(NOVERB)",
// "%!(BADWIDTH)", "%!(BADPREC)". Pure; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/vemo/template_value.h"

namespace pkg::vemo {

std::string Sprintf(std::string_view format, const std::vector<TemplateValue>& args);

}  // namespace pkg::vemo
