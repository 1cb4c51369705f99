#include "cloudsdk/sdk/auth/signers/algorithms.h"

#include <memory>
#include <optional>
#include <vector>

#include "base/base64.h"
#include "base/crypto_library.h"

namespace cloudsdk::signers {

namespace {

std::string Base64(const unsigned char* data, size_t size) {
  return base::Base64Encode(std::string_view(reinterpret_cast<const char*>(data), size));
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { base::CryptoLibrary().EVP_PKEY_free(key); }
};
struct Pkcs8Free {
  void operator()(PKCS8_PRIV_KEY_INFO* info) const {
    base::CryptoLibrary().PKCS8_PRIV_KEY_INFO_free(info);
  }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { base::CryptoLibrary().EVP_MD_CTX_free(ctx); }
};

std::unexpected<base::Error> KeyError(const std::string& why) {
  return base::Fail(base::ErrorKind::kInvalidArgument, why);
}

}  // namespace

std::string ShaHmac1(std::string_view source, std::string_view secret) {
  const base::CryptoFunctions& crypto = base::CryptoLibrary();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  crypto.HMAC(crypto.EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
              reinterpret_cast<const unsigned char*>(source.data()), source.size(), digest,
              &length);
  return Base64(digest, length);
}

base::Result<std::string> Sha256WithRsa(std::string_view source, std::string_view secret) {
  const base::CryptoFunctions& crypto = base::CryptoLibrary();
  const std::optional<std::string> der = base::Base64Decode(secret);
  if (!der) return KeyError("the private key is not valid base64");
  const auto* cursor = reinterpret_cast<const unsigned char*>(der->data());
  std::unique_ptr<PKCS8_PRIV_KEY_INFO, Pkcs8Free> info(
      crypto.d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(der->size())));
  if (!info) return KeyError("the private key is not a PKCS#8 key");
  std::unique_ptr<EVP_PKEY, PkeyFree> key(crypto.EVP_PKCS82PKEY(info.get()));
  if (!key) return KeyError("the private key is not a PKCS#8 key");
  if (crypto.EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    return KeyError("the private key is not an RSA key");
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(crypto.EVP_MD_CTX_new());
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
