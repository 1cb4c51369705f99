// The two signature algorithms of the signers.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace cloudsdk::signers {

// Standard base64 of HMAC-SHA1 of the source keyed with the secret (28 characters).
base::Result<std::string> ShaHmac1(std::string_view source, std::string_view secret);

// Standard base64 of the RSASSA-PKCS1-v1_5 SHA-256 signature of the source.
// The secret is the standard base64 of a PKCS#8 RSA private key; line breaks
// inside it are skipped. A key that is not valid base64, not PKCS#8 or not
// RSA is an error of kind kInvalidArgument.
base::Result<std::string> Sha256WithRsa(std::string_view source, std::string_view secret);

}  // namespace cloudsdk::signers
