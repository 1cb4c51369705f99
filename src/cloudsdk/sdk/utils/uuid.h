// The nonces of the cloud-API client's signatures: name-based UUIDs over
// random input, and random letters. Safe from any thread; the input is drawn
// from the random source of base/random.h, the digest from libcrypto.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace cloudsdk::utils {

using UUID = std::array<std::uint8_t, 16>;

// A name-based UUID over a random namespace and a random name (version digit 2).
base::Result<UUID> NewUUID();
// The digest of namespace and name, cut to 16 bytes; digest_name is an
// OpenSSL digest name such as "MD5", and one that libcrypto lacks is an error.
base::Result<UUID> newFromHash(std::string_view digest_name, const UUID& space,
                               std::string_view name);
// NewUUID as 32 lower-case hexadecimal digits.
base::Result<std::string> GetUUID();

// n letters drawn uniformly from a-z and A-Z.
std::string RandStringBytes(int n);

}  // namespace cloudsdk::utils
