// libcrypto, loaded with dlopen on first use. Linking it costs every start of
// the program the relocation of the whole library, while only the commands
// that sign or hash anything need it. The headers still give the types.
//
// CryptoLibrary() is safe to call from several threads; the table it returns
// stays valid until the process ends.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/x509.h>

#include "base/error.h"

namespace base {

// The libcrypto functions the program calls, named as the library names them.
struct CryptoFunctions {
  const EVP_MD* (*EVP_md5)();
  const EVP_MD* (*EVP_sha1)();
  const EVP_MD* (*EVP_sha256)();
  EVP_MD* (*EVP_MD_fetch)(OSSL_LIB_CTX*, const char*, const char*);
  void (*EVP_MD_free)(EVP_MD*);
  int (*EVP_Digest)(const void*, size_t, unsigned char*, unsigned int*, const EVP_MD*, ENGINE*);
  EVP_MD_CTX* (*EVP_MD_CTX_new)();
  void (*EVP_MD_CTX_free)(EVP_MD_CTX*);
  int (*EVP_DigestInit_ex)(EVP_MD_CTX*, const EVP_MD*, ENGINE*);
  int (*EVP_DigestUpdate)(EVP_MD_CTX*, const void*, size_t);
  int (*EVP_DigestFinal_ex)(EVP_MD_CTX*, unsigned char*, unsigned int*);
  int (*EVP_DigestSignInit)(EVP_MD_CTX*, EVP_PKEY_CTX**, const EVP_MD*, ENGINE*, EVP_PKEY*);
  int (*EVP_DigestSign)(EVP_MD_CTX*, unsigned char*, size_t*, const unsigned char*, size_t);
  unsigned char* (*HMAC)(const EVP_MD*, const void*, int, const unsigned char*, size_t,
                         unsigned char*, unsigned int*);
  PKCS8_PRIV_KEY_INFO* (*d2i_PKCS8_PRIV_KEY_INFO)(PKCS8_PRIV_KEY_INFO**, const unsigned char**,
                                                  long);
  void (*PKCS8_PRIV_KEY_INFO_free)(PKCS8_PRIV_KEY_INFO*);
  EVP_PKEY* (*EVP_PKCS82PKEY)(const PKCS8_PRIV_KEY_INFO*);
  void (*EVP_PKEY_free)(EVP_PKEY*);
  int (*EVP_PKEY_get_base_id)(const EVP_PKEY*);
};

// Loads libcrypto once; fails with kind kNotFound, now and on every later
// call, when the library or one of its functions is missing.
Result<const CryptoFunctions*> CryptoLibrary();

}  // namespace base
