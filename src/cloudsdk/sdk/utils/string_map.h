// The parameter, header and information maps of the cloud-API client.
#pragma once

#include <map>
#include <string>

namespace cloudsdk::utils {

// Keys compared exactly, iterated in byte order.
using StringMap = std::map<std::string, std::string>;

}  // namespace cloudsdk::utils
