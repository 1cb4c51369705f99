#include "base/digest.h"

#include "base/crypto_library.h"

namespace base {

namespace {

std::string Bytes(const unsigned char* data, unsigned int size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace

Result<std::string> Md5(std::string_view data) {
  const auto loaded = CryptoLibrary();
  if (!loaded) return Fail(loaded.error());
  const CryptoFunctions& crypto = **loaded;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (crypto.EVP_Digest(data.data(), data.size(), digest, &length, crypto.EVP_md5(), nullptr) !=
      1) {
    return Fail(ErrorKind::kUnknown, "md5: the digest failed");
  }
  return Bytes(digest, length);
}

Result<std::string> HmacSha1(std::string_view key, std::string_view data) {
  const auto loaded = CryptoLibrary();
  if (!loaded) return Fail(loaded.error());
  const CryptoFunctions& crypto = **loaded;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (crypto.HMAC(crypto.EVP_sha1(), key.data(), static_cast<int>(key.size()),
                  reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest,
                  &length) == nullptr) {
    return Fail(ErrorKind::kUnknown, "hmac-sha1: the digest failed");
  }
  return Bytes(digest, length);
}

std::string HexUpper(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

}  // namespace base
