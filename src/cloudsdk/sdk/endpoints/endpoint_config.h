// The endpoint table held in the program: {"products": [{"code",
// "document_id", "location_service_code", "regional_endpoints": [{"region",
// "endpoint"}] or null, "global_endpoint", "regional_endpoint_pattern"}]}.
// Parsed once, safely under concurrent first use; read-only afterwards.
#pragma once

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace cloudsdk::endpoints {

// The table, or the error of a text that does not parse.
const base::Result<nlohmann::json>& GetEndpointConfigData();

}  // namespace cloudsdk::endpoints
