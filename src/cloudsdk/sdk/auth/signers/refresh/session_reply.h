// Reading the reply of a refresh request: the JSON body, and the members the
// signer looks up by JMESPath expression, in the signer's own error words.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace cloudsdk::signers {

// The body as JSON; a body that isn't JSON fails with prefix, the decoding
// phrase, ": " and the decoder's text.
base::Result<nlohmann::json> DecodeRefreshBody(const std::string& body, const std::string& prefix);

// The text at each expression (nullopt when absent). A lookup that fails is
// "<prefix>fail to get <name>: <error>", a present value that isn't text is
// "<prefix><name> is not a string"; names are the expressions' last steps.
base::Result<std::vector<std::optional<std::string>>> LookupTexts(
    const nlohmann::json& body, const std::vector<std::string>& expressions,
    const std::string& prefix);

}  // namespace cloudsdk::signers
