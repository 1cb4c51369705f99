// The readable name of a type, for the cloud-API client's messages.
#pragma once

#include <string>
#include <typeinfo>

namespace cloudsdk::utils {

std::string TypeName(const std::type_info& type);

}  // namespace cloudsdk::utils
