// ASCII case changes of the cloud-API client's names (products, regions,
// schemes, header and log levels). Safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace cloudsdk::utils {

// Other bytes unchanged.
std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);

}  // namespace cloudsdk::utils
