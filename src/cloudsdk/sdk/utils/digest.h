// The body digest of the cloud-API client's signatures. Safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace cloudsdk::utils {

// Standard base64 of the MD5 digest of the bytes.
base::Result<std::string> GetMD5Base64(std::string_view bytes);

}  // namespace cloudsdk::utils
