// The process-wide endpoint mapping: "region::product" (both lower case) to a
// host. Nothing in this program adds entries; the lookup keeps its place in
// the client's host choice. Safe to use from several threads.
#pragma once

#include <string>

namespace cloudsdk::endpoints {

// The mapped host, or "" when none is mapped.
std::string GetEndpointFromMap(const std::string& region_id, const std::string& product_code);

}  // namespace cloudsdk::endpoints
