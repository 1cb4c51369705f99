// Message digests and keyed hashes through the libcrypto loader, as raw bytes;
// callers choose the text form (base64, hexadecimal).
//
// Pure functions; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The 16 bytes of the MD5 digest of data.
Result<std::string> Md5(std::string_view data);
// The 32 bytes of the SHA-256 digest of data.
Result<std::string> Sha256(std::string_view data);
// The 20 bytes of HMAC-SHA1 of data keyed with key.
Result<std::string> HmacSha1(std::string_view key, std::string_view data);
// Two hexadecimal digits per byte, upper case ("D41D8C...") or lower case.
std::string HexUpper(std::string_view bytes);
std::string HexLower(std::string_view bytes);

}  // namespace base
