// The table of functions that the cluster library's templates call beyond
// the language's own: quote, squote, default, empty, toJson, indent,
// nindent, replace, b64enc, lower, upper, trim, slice, getenv and
// transformToJSONList, each refusing a parameter of another kind as the
// language does. Built once; safe to share between threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pkg/vemo/template_value.h"

namespace pkg::vemo {

// The library's generic functions with getenv and transformToJSONList.
const std::shared_ptr<const FuncMap>& TemplateFuncs();

// The JSON list text of the non-empty items, each quoted and escaped.
std::string transformToJSONList(const std::vector<std::string>& items);

}  // namespace pkg::vemo
