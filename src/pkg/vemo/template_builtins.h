// The template language's own functions: and, or, not, eq, ne, lt, le, gt,
// ge, len, index, call, print, printf, println, html, js and urlquery, with the
// parameters each takes (and and or stop at the first value that decides
// them; the executor runs them). A template's own table may replace any of
// them. Built once; safe to share between threads.
#pragma once

#include "pkg/vemo/template_value.h"

namespace pkg::vemo::template_internal {

const FuncMap& Builtins();

}  // namespace pkg::vemo::template_internal
