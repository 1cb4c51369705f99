/*
 * Encodes and decodes with the EVP block functions of the crypto library, passing on the error
 * when it cannot be loaded; buffer sizes and padding are worked out here.
 */
#include "kube/base64.h"

#include "base/crypto_library.h"

namespace kube {

base::Result<std::string> EncodeBase64(std::string_view bytes) {
  auto crypto = base::CryptoLibrary();
  if (!crypto) return std::unexpected(crypto.error());
  // Each started group of 3 bytes gives 4 characters, and EVP_EncodeBlock adds a NUL: 4 bytes need
  // (4 + 2) / 3 * 4 + 1 = 9, and the resize to n = 8 drops the NUL.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  int n = (*crypto)->EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

base::Result<std::string> DecodeBase64(std::string_view text) {
  std::string packed;
  for (char c : text) {
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') packed += c;
  }
  if (packed.size() % 4 != 0) return base::Fail(base::ErrorKind::kParse, "illegal base64 data");
  auto crypto = base::CryptoLibrary();
  if (!crypto) return std::unexpected(crypto.error());
  std::string out(packed.size() / 4 * 3, '\0');
  int n = (*crypto)->EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(packed.data()),
                                     static_cast<int>(packed.size()));
  if (n < 0) return base::Fail(base::ErrorKind::kParse, "illegal base64 data");
  // EVP_DecodeBlock counts padding as zero bytes: "TQ==" gives n = 3, last = 1 and padding = 2, so
  // 1 byte is kept.
  size_t last = packed.find_last_not_of('=');
  size_t padding = last == std::string::npos ? packed.size() : packed.size() - last - 1;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

}  // namespace kube
