#include "cloudsdk/sdk/auth/signers/algorithms.h"

#include <memory>
#include <optional>
#include <vector>

#include "base/crypto_library.h"
#include "cloudsdk/sdk/utils/utils.h"

namespace cloudsdk::signers {

namespace {

base::Result<std::string> Base64(const unsigned char* data, size_t size) {
  return utils::Base64Encode(std::string_view(reinterpret_cast<const char*>(data), size));
}

// Strict standard base64 with padding, line breaks skipped; nullopt when invalid.
std::optional<std::vector<unsigned char>> DecodeBase64(const base::CryptoFunctions& crypto,
                                                       std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') clean += c;
  }
  if (clean.size() % 4 != 0) return std::nullopt;
  for (size_t i = 0; i < clean.size(); ++i) {
    const char c = clean[i];
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '+' || c == '/';
    const bool padding =
        c == '=' && i + 2 >= clean.size() && clean.find_first_not_of('=', i) == std::string::npos;
    if (!alphabet && !padding) return std::nullopt;
  }
  std::vector<unsigned char> out(clean.size() / 4 * 3);
  const int length =
      crypto.EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                             static_cast<int>(clean.size()));
  if (length < 0) return std::nullopt;
  size_t pad = 0;
  if (!clean.empty() && clean.back() == '=') ++pad;
  if (clean.size() > 1 && clean[clean.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(length) - pad);
  return out;
}

// Owns a value of the library, freed by the library's function.
template <class T>
using Owned = std::unique_ptr<T, void (*)(T*)>;

std::unexpected<base::Error> KeyError(const std::string& why) {
  return base::Fail(base::ErrorKind::kInvalidArgument, why);
}

}  // namespace

base::Result<std::string> ShaHmac1(std::string_view source, std::string_view secret) {
  const auto loaded = base::CryptoLibrary();
  if (!loaded) return base::Fail(loaded.error());
  const base::CryptoFunctions& crypto = **loaded;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  crypto.HMAC(crypto.EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
              reinterpret_cast<const unsigned char*>(source.data()), source.size(), digest,
              &length);
  return Base64(digest, length);
}

base::Result<std::string> Sha256WithRsa(std::string_view source, std::string_view secret) {
  const auto loaded = base::CryptoLibrary();
  if (!loaded) return base::Fail(loaded.error());
  const base::CryptoFunctions& crypto = **loaded;
  const auto der = DecodeBase64(crypto, secret);
  if (!der) return KeyError("the private key is not valid base64");
  const unsigned char* cursor = der->data();
  Owned<PKCS8_PRIV_KEY_INFO> info(
      crypto.d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(der->size())),
      crypto.PKCS8_PRIV_KEY_INFO_free);
  if (!info) return KeyError("the private key is not a PKCS#8 key");
  Owned<EVP_PKEY> key(crypto.EVP_PKCS82PKEY(info.get()), crypto.EVP_PKEY_free);
  if (!key) return KeyError("the private key is not a PKCS#8 key");
  if (crypto.EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    return KeyError("the private key is not an RSA key");
  }
  Owned<EVP_MD_CTX> ctx(crypto.EVP_MD_CTX_new(), crypto.EVP_MD_CTX_free);
  size_t length = 0;
  if (!ctx ||
      crypto.EVP_DigestSignInit(ctx.get(), nullptr, crypto.EVP_sha256(), nullptr, key.get()) != 1 ||
      crypto.EVP_DigestSign(ctx.get(), nullptr, &length,
                            reinterpret_cast<const unsigned char*>(source.data()),
                            source.size()) != 1) {
    return KeyError("signing with the private key failed");
  }
  std::vector<unsigned char> signature(length);
  if (crypto.EVP_DigestSign(ctx.get(), signature.data(), &length,
                            reinterpret_cast<const unsigned char*>(source.data()),
                            source.size()) != 1) {
    return KeyError("signing with the private key failed");
  }
  return Base64(signature.data(), length);
}

}  // namespace cloudsdk::signers
