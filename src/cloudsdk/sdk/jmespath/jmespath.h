// A small JMESPath evaluator for the forms this client queries with: field
// names, dotted sub-expressions, array indexes ([0], [-1]) and filter
// projections comparing a field with a raw string literal
// ([?code=='ecs']). A projection applies the rest of the expression to each
// kept element and drops null results. Stateless and thread-safe.
//
// The cloudsdk_jmespath library, on base alone. The tool links it through
// cloudsdk_sdk, whose endpoint resolution reads the endpoint table with it.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/error.h"

namespace cloudsdk::jmespath {

// The value the expression selects (null when nothing matches), or a
// kParse error for an expression outside the supported forms.
base::Result<nlohmann::json> Search(std::string_view expression, const nlohmann::json& data);

}  // namespace cloudsdk::jmespath
