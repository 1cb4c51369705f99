// A self-signed certificate for 127.0.0.1 with its key, made fresh for a
// test's TLS server. Owned by the test; not shared between threads.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace fakes::loopback {

struct SelfSigned {
  SelfSigned();
  ~SelfSigned();
  SelfSigned(const SelfSigned&) = delete;
  SelfSigned& operator=(const SelfSigned&) = delete;

  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

}  // namespace fakes::loopback
