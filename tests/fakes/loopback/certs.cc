/*
 * Builds a small certificate hierarchy in memory and hands it out as PEM text. MakeTestPki
 * generates a P-256 key for each party, has Certificate make the self-signed CA first, then the
 * server and client certificates with the CA's name and key, and turns the results into strings
 * through the Pem overloads. The OpenSSL objects live only inside that call, so the caller owns
 * nothing but strings.
 */
#include "fakes/loopback/certs.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace fakes::loopback {
namespace {

std::string Pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // The pointer aims into the BIO's own memory, so the bytes are copied out before BIO_free
  // releases them.
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

std::string Pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  // X509_add_ext appends (-1) a copy, so ext still belongs to this function and is freed below.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for key named cn, signed by issuer (itself when null).
X509* Certificate(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial,
                  const std::string& dns = "localhost") {
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert;
  // The subject must be filled in before this: without an issuer, signer is cert itself and its
  // own name is read back here.
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  if (issuer == nullptr) {
    AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, signer, NID_subject_alt_name, ("IP:127.0.0.1,DNS:" + dns).c_str());
  }
  // The signature covers every field set above, so signing comes last; a later change would
  // invalidate it.
  X509_sign(cert, issuer_key != nullptr ? issuer_key : key, EVP_sha256());
  return cert;
}

}  // namespace

TestPki MakeTestPki(const std::string& server_dns) {
  // Each CA has a name of its own, so that a verifier never takes one for another.
  static std::atomic<int> made{0};
  // The pid tells processes apart and the counter tells calls within one apart: the second call in
  // process 4242 gives "vemo-test-ca-4242-2".
  std::string ca_name = "vemo-test-ca-" + std::to_string(getpid()) + "-" + std::to_string(++made);
  EVP_PKEY* ca_key = EVP_EC_gen("P-256");
  EVP_PKEY* server_key = EVP_EC_gen("P-256");
  EVP_PKEY* client_key = EVP_EC_gen("P-256");
  X509* ca = Certificate(ca_key, ca_name.c_str(), nullptr, nullptr, 1);
  X509* server = Certificate(server_key, "127.0.0.1", ca, ca_key, 2, server_dns);
  X509* client = Certificate(client_key, "vemo-test-user", ca, ca_key, 3);
  TestPki pki{Pem(ca), Pem(server), Pem(server_key), Pem(client), Pem(client_key)};
  for (X509* c : {ca, server, client}) X509_free(c);
  for (EVP_PKEY* k : {ca_key, server_key, client_key}) EVP_PKEY_free(k);
  return pki;
}

}  // namespace fakes::loopback
