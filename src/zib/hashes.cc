/*
 * Wraps a libcrypto digest context: New loads the library and starts the digest, Update feeds it,
 * and Sum finishes it.
 */
#include "zib/hashes.h"

#include <utility>

#include "base/base64.h"
#include "base/crypto_library.h"

namespace zib {
namespace {

// Dereferences the result unchecked, which holds because an Md5 exists only after New has seen the
// library load.
const base::CryptoFunctions& Crypto() { return **base::CryptoLibrary(); }

}  // namespace

base::Result<Md5> Md5::New() {
  base::Result<const base::CryptoFunctions*> crypto = base::CryptoLibrary();
  if (!crypto) return base::Fail(crypto.error());
  EVP_MD_CTX* context = (*crypto)->EVP_MD_CTX_new();
  (*crypto)->EVP_DigestInit_ex(context, (*crypto)->EVP_md5(), nullptr);
  return Md5(context);
}

Md5::Md5(void* context) : context_(context) {}
// The source is left with a null context, so the context is freed once; only destruction is valid
// for the source afterwards.
Md5::Md5(Md5&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}
Md5::~Md5() {
  if (context_ != nullptr) Crypto().EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

void Md5::Update(std::string_view data) {
  Crypto().EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data.data(), data.size());
}

// This finalises the context, so call it once, after the last Update.
std::string Md5::Sum() {
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  Crypto().EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), sum, &length);
  return std::string(reinterpret_cast<const char*>(sum), length);
}

}  // namespace zib
