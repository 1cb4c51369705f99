// Standard base64 with "=" padding, as kubeconfig data fields and basic
// credentials use it. Pure functions, safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace kube {

// Fails only when the crypto library cannot be loaded.
base::Result<std::string> EncodeBase64(std::string_view bytes);
// Line breaks and blanks inside the text are skipped.
base::Result<std::string> DecodeBase64(std::string_view text);

}  // namespace kube
