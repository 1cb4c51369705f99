/*
 * Computes MD5, SHA-256 and HMAC-SHA1 through a table of libcrypto functions, and spells bytes as
 * hexadecimal. Md5 and Sha256 differ only in the table member and error prefix they hand to
 * Digest, while HmacSha1 makes its own call because it needs a key. Each hash first asks
 * CryptoLibrary() for the table and passes a loading error on unchanged; the hexadecimal functions
 * do not need the library.
 */
#include "base/digest.h"

#include "base/crypto_library.h"

namespace base {

namespace {

std::string Bytes(const unsigned char* data, unsigned int size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// One EVP digest of data; name starts the error text.
Result<std::string> Digest(std::string_view data, const EVP_MD* (*CryptoFunctions::*algorithm)(),
                           std::string_view name) {
  const auto loaded = CryptoLibrary();
  if (!loaded) return Fail(loaded.error());
  const CryptoFunctions& crypto = **loaded;
  // Sized for the largest EVP digest; length receives the count really written, and only that many
  // bytes are returned.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (crypto.EVP_Digest(data.data(), data.size(), digest, &length, (crypto.*algorithm)(),
                        nullptr) != 1) {
    return Fail(ErrorKind::kUnknown, std::string(name) + ": the digest failed");
  }
  return Bytes(digest, length);
}

}  // namespace

Result<std::string> Md5(std::string_view data) {
  return Digest(data, &CryptoFunctions::EVP_md5, "md5");
}

Result<std::string> Sha256(std::string_view data) {
  return Digest(data, &CryptoFunctions::EVP_sha256, "sha256");
}

Result<std::string> HmacSha1(std::string_view key, std::string_view data) {
  const auto loaded = CryptoLibrary();
  if (!loaded) return Fail(loaded.error());
  const CryptoFunctions& crypto = **loaded;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // HMAC reports failure by a null result, unlike EVP_Digest, which returns 1 on success.
  if (crypto.HMAC(crypto.EVP_sha1(), key.data(), static_cast<int>(key.size()),
                  reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest,
                  &length) == nullptr) {
    return Fail(ErrorKind::kUnknown, "hmac-sha1: the digest failed");
  }
  return Bytes(digest, length);
}

namespace {

std::string Hex(std::string_view bytes, const char* digits) {
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type keeps the index within 0 to 15: byte 0xD4 gives digits[13] and digits[4],
  // "d4".
  for (const unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

}  // namespace

std::string HexUpper(std::string_view bytes) { return Hex(bytes, "0123456789ABCDEF"); }
std::string HexLower(std::string_view bytes) { return Hex(bytes, "0123456789abcdef"); }

}  // namespace base
