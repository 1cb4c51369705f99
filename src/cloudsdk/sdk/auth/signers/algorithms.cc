/*
 * Produces two kinds of signature as base64 text, one keyed with a shared secret and one with an
 * RSA private key. Sha256WithRsa decodes the key, parses it as PKCS#8, checks that it is RSA and
 * then signs. The library objects sit in Owned pointers, so an early return frees those already
 * made.
 */
#include "cloudsdk/sdk/auth/signers/algorithms.h"

#include <memory>
#include <optional>
#include <vector>

#include "base/base64.h"
#include "base/crypto_library.h"
#include "base/digest.h"

namespace cloudsdk::signers {

namespace {

std::string Base64(const unsigned char* data, size_t size) {
  return base::Base64Encode(std::string_view(reinterpret_cast<const char*>(data), size));
}

// Owns a value of the library, freed by the library's function.
template <class T>
using Owned = std::unique_ptr<T, void (*)(T*)>;

std::unexpected<base::Error> KeyError(const std::string& why) {
  return base::Fail(base::ErrorKind::kInvalidArgument, why);
}

}  // namespace

base::Result<std::string> ShaHmac1(std::string_view source, std::string_view secret) {
  // The helper takes the key first, so the two arguments swap places.
  base::Result<std::string> digest = base::HmacSha1(secret, source);
  if (!digest) return base::Fail(digest.error());
  return base::Base64Encode(*digest);
}

base::Result<std::string> Sha256WithRsa(std::string_view source, std::string_view secret) {
  const auto loaded = base::CryptoLibrary();
  if (!loaded) return base::Fail(loaded.error());
  const base::CryptoFunctions& crypto = **loaded;
  const std::optional<std::string> der = base::Base64Decode(secret);
  if (!der) return KeyError("the private key is not valid base64");
  // The parser advances the pointer it is given, so it gets this copy; der must stay alive while
  // the bytes are read.
  const auto* cursor = reinterpret_cast<const unsigned char*>(der->data());
  Owned<PKCS8_PRIV_KEY_INFO> info(
      crypto.d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(der->size())),
      crypto.PKCS8_PRIV_KEY_INFO_free);
  if (!info) return KeyError("the private key is not a PKCS#8 key");
  Owned<EVP_PKEY> key(crypto.EVP_PKCS82PKEY(info.get()), crypto.EVP_PKEY_free);
  if (!key) return KeyError("the private key is not a PKCS#8 key");
  // PKCS#8 can also hold other key types, such as elliptic-curve keys, which would parse without
  // error.
  if (crypto.EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    return KeyError("the private key is not an RSA key");
  }
  Owned<EVP_MD_CTX> ctx(crypto.EVP_MD_CTX_new(), crypto.EVP_MD_CTX_free);
  size_t length = 0;
  // With a null buffer EVP_DigestSign only reports the space needed, for example 256 bytes for a
  // 2048-bit key.
  if (!ctx ||
      crypto.EVP_DigestSignInit(ctx.get(), nullptr, crypto.EVP_sha256(), nullptr, key.get()) != 1 ||
      crypto.EVP_DigestSign(ctx.get(), nullptr, &length,
                            reinterpret_cast<const unsigned char*>(source.data()),
                            source.size()) != 1) {
    return KeyError("signing with the private key failed");
  }
  std::vector<unsigned char> signature(length);
  // This call sets length to the bytes really written, so the encoding below uses length and not
  // the buffer's size.
  if (crypto.EVP_DigestSign(ctx.get(), signature.data(), &length,
                            reinterpret_cast<const unsigned char*>(source.data()),
                            source.size()) != 1) {
    return KeyError("signing with the private key failed");
  }
  return Base64(signature.data(), length);
}

}  // namespace cloudsdk::signers
