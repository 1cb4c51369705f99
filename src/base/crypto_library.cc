/*
 * Opens libcrypto.so.3 and looks up each function by name into one static table. CryptoLibrary
 * keeps the outcome of that single attempt, table or error, and hands the same one to every
 * caller.
 */
#include "base/crypto_library.h"

#include "base/shared_library.h"

namespace base {
namespace {

Result<const CryptoFunctions*> LoadCrypto() {
  // Static, so the pointer returned below outlives this call; it is handed out only once every
  // lookup has succeeded.
  static CryptoFunctions f;
  Result<SharedLibrary> library = SharedLibrary::Open("libcrypto.so.3");
  if (!library) return Fail(library.error());
  Result<void> status;
  // The slot's own type is deduced, so each field's declaration decides the signature called
  // through it. All lookups share one status, read after the last.
  auto resolve = [&](const char* name, auto*& slot) { library->Resolve(name, slot, status); };
  resolve("EVP_md5", f.EVP_md5);
  resolve("EVP_sha1", f.EVP_sha1);
  resolve("EVP_sha256", f.EVP_sha256);
  resolve("EVP_MD_fetch", f.EVP_MD_fetch);
  resolve("EVP_MD_free", f.EVP_MD_free);
  resolve("EVP_Digest", f.EVP_Digest);
  resolve("EVP_MD_CTX_new", f.EVP_MD_CTX_new);
  resolve("EVP_MD_CTX_free", f.EVP_MD_CTX_free);
  resolve("EVP_DigestInit_ex", f.EVP_DigestInit_ex);
  resolve("EVP_DigestUpdate", f.EVP_DigestUpdate);
  resolve("EVP_DigestFinal_ex", f.EVP_DigestFinal_ex);
  resolve("EVP_DigestSignInit", f.EVP_DigestSignInit);
  resolve("EVP_DigestSign", f.EVP_DigestSign);
  resolve("HMAC", f.HMAC);
  resolve("d2i_PKCS8_PRIV_KEY_INFO", f.d2i_PKCS8_PRIV_KEY_INFO);
  resolve("PKCS8_PRIV_KEY_INFO_free", f.PKCS8_PRIV_KEY_INFO_free);
  resolve("EVP_PKCS82PKEY", f.EVP_PKCS82PKEY);
  resolve("EVP_PKEY_free", f.EVP_PKEY_free);
  resolve("EVP_PKEY_get_base_id", f.EVP_PKEY_get_base_id);
  if (!status) return Fail(status.error());
  return &f;
}

}  // namespace

Result<const CryptoFunctions*> CryptoLibrary() {
  // Never closed: the digests it hands out live as long as the process.
  static const Result<const CryptoFunctions*> loaded = LoadCrypto();
  return loaded;
}

}  // namespace base
