// PEM TLS material of both transports: whole bodies and streamed ones.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/pem.h>

#include <functional>
#include <string>

#include "base/byte_stream.h"
#include "base/http.h"
#include "base/http_stream.h"
#include "fakes/loopback/certs.h"
#include "fakes/loopback/loopback.h"

namespace base {
namespace {

using fakes::loopback::Loopback;

X509* ReadCert(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return cert;
}

EVP_PKEY* ReadKey(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return key;
}

TEST(HttpTlsMaterialTest, TrustsTheGivenAuthorityAndShowsTheClientCertificate) {
  fakes::loopback::TestPki pki = fakes::loopback::MakeTestPki();
  fakes::loopback::TestPki other = fakes::loopback::MakeTestPki();
  X509* cert = ReadCert(pki.server_cert);
  EVP_PKEY* key = ReadKey(pki.server_key);
  X509_STORE* clients = X509_STORE_new();
  X509* ca = ReadCert(pki.ca_cert);
  X509_STORE_add_cert(clients, ca);
  X509_free(ca);
  httplib::SSLServer server(cert, key, clients);
  X509_free(cert);
  EVP_PKEY_free(key);
  ASSERT_TRUE(server.is_valid());
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  Loopback loopback(server);
  const std::string url = loopback.url("/", "https");
  std::unique_ptr<HttpTransport> whole = NewCurlTransport();

  const struct {
    const char* name;
    std::function<Result<std::string>(const TlsMaterial&)> fetch;
  } transports[] = {
      {"whole body",
       [&](const TlsMaterial& tls) -> Result<std::string> {
         HttpRequest request;
         request.url = url;
         request.tls = tls;
         Result<HttpResponse> reply = whole->Do(request);
         if (!reply) return Fail(reply.error());
         return reply->body;
       }},
      {"streamed",
       [&](const TlsMaterial& tls) -> Result<std::string> {
         ConnectionSettings settings;
         settings.tls = tls;
         StreamRequest request;
         request.url = url;
         Result<std::unique_ptr<HttpStream>> stream = NewStreamTransport(settings)->Open(request);
         if (!stream) return Fail(stream.error());
         return ReadAll(**stream);
       }},
  };
  for (const auto& t : transports) {
    SCOPED_TRACE(t.name);
    Result<std::string> accepted = t.fetch({pki.ca_cert, pki.client_cert, pki.client_key});
    ASSERT_TRUE(accepted) << accepted.error().message();
    EXPECT_EQ(*accepted, "secure");

    EXPECT_FALSE(t.fetch({pki.ca_cert, "", ""}));  // anonymous

    Result<std::string> stranger = t.fetch({other.ca_cert, pki.client_cert, pki.client_key});
    ASSERT_FALSE(stranger);
    EXPECT_EQ(stranger.error().kind(), ErrorKind::kTls) << stranger.error().message();

    EXPECT_FALSE(t.fetch({pki.ca_cert, other.client_cert, other.client_key}));  // foreign
  }
}

}  // namespace
}  // namespace base
