// An endpoint written with "https://" is reached over TLS and its certificate
// is verified: a self-signed server is refused before any request reaches it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "vemocmd/core/request.h"

namespace core {
namespace {

// Writes a fresh self-signed certificate for 127.0.0.1 and its key.
void WriteSelfSigned(const std::string& cert_path, const std::string& key_path) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  // name points into cert, so the entry lands in the certificate itself and name is not freed
  // separately.
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equal to subject makes the certificate self-signed; names, dates and key go in before
  // X509_sign because the signature covers them.
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  FILE* f = std::fopen(cert_path.c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
  f = std::fopen(key_path.c_str(), "w");
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
}

// The handler would answer with an ordinary success, so a client that skipped verification would
// reach it and fail the test.
TEST(Tls, SelfSignedEndpointIsRefused) {
  // Seed and process id keep parallel runs out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() /
             ("vemo-tls-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  WriteSelfSigned(cert, key);
  httplib::SSLServer server(cert.c_str(), key.c_str());
  // Atomic because the handler runs on a server thread while the test reads the count.
  std::atomic<int> reached{0};
  server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++reached;
    res.set_content(R"({"Code":200,"Region":"r"})", "application/json");
  });
  // Binding before the thread starts makes the port known here and rules out a connection attempt
  // before the socket exists.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();

  for (std::string mode : {"zot", "anonymous"}) {
    RootConfiguration c;
    c.AccessId = "id";
    c.AccessKey = "key";
    c.AuthType = mode;
    c.Endpoint = "https://127.0.0.1:" + std::to_string(port);
    auto req = NewRequest(c);
    ASSERT_TRUE(req);
    (*req)->SetUriPattern("/api/services/region");
    auto reply = (*req)->PerformRequest(false);
    ASSERT_FALSE(reply) << mode;
    // The kind has to be kTls, as any other failure, such as a refused connection, would pass the
    // check above without saying anything about certificates.
    EXPECT_EQ(reply.error().kind(), base::ErrorKind::kTls)
        << mode << ": " << reply.error().message();
  }
  EXPECT_EQ(reached, 0);
  // Makes listen_after_bind return, which the join below waits for.
  server.stop();
  thread.join();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace core
