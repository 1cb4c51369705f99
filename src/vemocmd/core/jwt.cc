/*
 * Builds the signed token that NewVemoRequest hands to its request. The HMAC functions come from a
 * crypto library obtained at run time, so a failure there is returned as an error, as are encoding
 * and signing failures.
 */
#include "vemocmd/core/jwt.h"

#include "base/base64.h"
#include "base/clock.h"
#include "base/crypto_library.h"
#include "base/json.h"

namespace core {

base::Result<std::string> SignToken(std::string_view access_id, std::string_view access_key) {
  const auto loaded = base::CryptoLibrary();
  if (!loaded) return base::Fail(loaded.error());
  const base::CryptoFunctions& crypto = **loaded;
  base::Clock& clock = base::CurrentClock();
  base::Json claims = {{"exp", base::LocalRfc3339Nano(clock.Now() + std::chrono::seconds(60))},
                       {"iat", base::LocalRfc3339Nano(clock.Now())},
                       {"access_id", std::string(access_id)}};
  auto header = base::Marshal(base::Json{{"typ", "JWT"}, {"alg", "HS256"}});
  auto payload = base::Marshal(claims);
  if (!header) return base::Fail(header.error());
  if (!payload) return base::Fail(payload.error());
  // The signature covers this exact text, so the same string must open the returned token.
  std::string signing_input =
      base::Base64UrlEncode(*header) + "." + base::Base64UrlEncode(*payload);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (crypto.HMAC(crypto.EVP_sha256(), access_key.data(), static_cast<int>(access_key.size()),
                  reinterpret_cast<const unsigned char*>(signing_input.data()),
                  signing_input.size(), mac, &len) == nullptr) {
    return base::Fail(base::ErrorKind::kUnknown, "failed to sign the token");
  }
  // HMAC stores the digest length in len, 32 bytes for SHA-256; the rest of the larger buffer is
  // unset and must stay out.
  return signing_input + "." +
         base::Base64UrlEncode(std::string_view(reinterpret_cast<char*>(mac), len));
}

}  // namespace core
