/*
 * Parses the server certificate and key of a TestPki into OpenSSL objects and frees them on
 * destruction. The default constructor delegates with a fresh PKI, a temporary that lives until
 * the parsing is done.
 */
#include "fakes/loopback/identity.h"

#include <openssl/bio.h>
#include <openssl/pem.h>

#include "fakes/loopback/certs.h"

namespace fakes::loopback {

ServerIdentity::ServerIdentity() : ServerIdentity(MakeTestPki()) {}

ServerIdentity::ServerIdentity(const TestPki& pki) {
  // The memory BIO reads the string in place, so pki has to outlive it.
  BIO* cert_pem = BIO_new_mem_buf(pki.server_cert.data(), static_cast<int>(pki.server_cert.size()));
  cert = PEM_read_bio_X509(cert_pem, nullptr, nullptr, nullptr);
  BIO_free(cert_pem);
  BIO* key_pem = BIO_new_mem_buf(pki.server_key.data(), static_cast<int>(pki.server_key.size()));
  key = PEM_read_bio_PrivateKey(key_pem, nullptr, nullptr, nullptr);
  BIO_free(key_pem);
}

ServerIdentity::~ServerIdentity() {
  X509_free(cert);
  EVP_PKEY_free(key);
}

}  // namespace fakes::loopback
