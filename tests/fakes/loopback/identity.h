// The server certificate and key of a fresh TestPki as the OpenSSL objects
// that httplib::SSLServer takes; its authority is known to nobody, so a
// client that verifies refuses it. Owned by one test.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "fakes/loopback/certs.h"

namespace fakes::loopback {

struct ServerIdentity {
  ServerIdentity();
  // The server certificate and key of pki, whose authority a client may trust.
  explicit ServerIdentity(const TestPki& pki);
  ~ServerIdentity();
  ServerIdentity(const ServerIdentity&) = delete;
  ServerIdentity& operator=(const ServerIdentity&) = delete;

  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
};

}  // namespace fakes::loopback
