/*
 * Turns random input into 16-byte identifiers and their hexadecimal text. NewUUID fills a
 * namespace and draws a name, newFromHash digests the two in that order, and GetUUID formats the
 * result. A failure to load libcrypto or find the digest travels up through all three as an error.
 * The only state used between calls is the current random source.
 */
#include "cloudsdk/sdk/utils/uuid.h"

#include <algorithm>
#include <cstring>

#include "base/crypto_library.h"
#include "base/digest.h"
#include "base/random.h"

namespace cloudsdk::utils {
namespace {

constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

base::Result<UUID> newFromHash(std::string_view digest_name, const UUID& space,
                               std::string_view name) {
  const auto loaded = base::CryptoLibrary();
  if (!loaded) return base::Fail(loaded.error());
  const base::CryptoFunctions& crypto = **loaded;
  // The copy into std::string supplies the terminating null that a string_view does not promise.
  EVP_MD* md = crypto.EVP_MD_fetch(nullptr, std::string(digest_name).c_str(), nullptr);
  if (md == nullptr) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "unknown digest " + std::string(digest_name));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* ctx = crypto.EVP_MD_CTX_new();
  crypto.EVP_DigestInit_ex(ctx, md, nullptr);
  crypto.EVP_DigestUpdate(ctx, space.data(), space.size());
  crypto.EVP_DigestUpdate(ctx, name.data(), name.size());
  crypto.EVP_DigestFinal_ex(ctx, digest, &length);
  crypto.EVP_MD_CTX_free(ctx);
  // No return lies between the fetch and this point; an early exit added there would have to free
  // both ctx and md.
  crypto.EVP_MD_free(md);
  UUID out{};
  // A longer digest is cut, so 20 bytes become 16; a shorter one leaves the zeros of out{} at the
  // end.
  std::memcpy(out.data(), digest, std::min<size_t>(length, out.size()));
  // Replaces the high four bits with 2 and keeps the low four: 0xab becomes 0x2b.
  out[6] = static_cast<std::uint8_t>((out[6] & 0x0f) | 0x20);
  // Forces the top two bits to binary 10: 0xff becomes 0xbf, 0x05 becomes 0x85.
  out[8] = static_cast<std::uint8_t>((out[8] & 0x3f) | 0x80);
  return out;
}

base::Result<UUID> NewUUID() {
  UUID space{};
  base::CurrentRandom().Fill(space);
  return newFromHash("MD5", space, RandStringBytes(16));
}

base::Result<std::string> GetUUID() {
  const base::Result<UUID> uuid = NewUUID();
  if (!uuid) return base::Fail(uuid.error());
  return base::HexLower(
      std::string_view(reinterpret_cast<const char*>(uuid->data()), uuid->size()));
}

std::string RandStringBytes(int n) {
  std::string out;
  // Also keeps a negative n from becoming a huge size in the reserve below.
  if (n <= 0) return out;
  out.reserve(static_cast<size_t>(n));
  base::Random& random = base::CurrentRandom();
  for (int i = 0; i < n; ++i) out += kLetters[random.Below(kLetters.size())];
  return out;
}

}  // namespace cloudsdk::utils
