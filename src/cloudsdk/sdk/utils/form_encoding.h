// The form encoding of the cloud-API client's parameter maps. Safe from any
// thread.
#pragma once

#include <string>
#include <string_view>

#include "cloudsdk/sdk/utils/string_map.h"

namespace cloudsdk::utils {

// One text: letters, digits and -_.~ kept, a blank as "+", every other byte
// as %XX.
std::string QueryEscape(std::string_view text);
// The application/x-www-form-urlencoded text of the map, keys in byte order.
std::string GetUrlFormedMap(const StringMap& source);

}  // namespace cloudsdk::utils
