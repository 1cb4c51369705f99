// Replies handed to a sink and PEM TLS material of the whole-body transport.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/pem.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/http.h"
#include "fakes/loopback/certs.h"
#include "fakes/loopback/loopback.h"

namespace base {
namespace {

using fakes::loopback::Loopback;

// Keeps what a transport hands over, for a test to compare afterwards: the head becomes one line
// such as "head 200 events", the body pieces are joined and counted. Nothing is reset, so each
// reply needs a Recorder of its own.
struct Recorder : HttpSink {
  bool OnHead(const HttpResponse& head) override {
    events.push_back("head " + std::to_string(head.status) + " " + head.Header("X-Kind"));
    return true;
  }
  bool OnBody(std::string_view chunk) override {
    body += chunk;
    ++chunks;
    // False asks the transport to stop. With stop_after at 3 the first two pieces return true and
    // the third false, so three are taken; 0 means never stop.
    return stop_after == 0 || chunks < stop_after;
  }
  std::vector<std::string> events;
  std::string body;
  int chunks = 0;
  int stop_after = 0;
};

TEST(HttpStreamTest, HandsTheHeadThenTheBodyAsItArrives) {
  httplib::Server server;
  // Set on a server thread and polled by the test, hence atomic. Declared before loopback, it is
  // destroyed after it.
  std::atomic<bool> gone{false};
  server.Get("/stream", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Kind", "events");
    res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      for (int i = 0; i < 3; ++i) {
        // One call from offset 0 writes all three pieces, numbered 0 to 2. The pauses between them
        // let the client see more than one chunk, which the count below needs.
        std::string piece = "piece" + std::to_string(offset + i) + "\n";
        if (!sink.write(piece.data(), piece.size())) {
          gone = true;
          return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      sink.done();
      return true;
    });
  });
  server.Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      while (sink.write("x\n", 2)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Reached once a write fails, which is how the server learns that the client has hung up.
      gone = true;
      return false;
    });
  });
  server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such thing", "text/plain");
  });
  Loopback loopback(server);
  std::unique_ptr<HttpTransport> transport = NewCurlTransport();

  Recorder all;
  HttpRequest request;
  request.url = loopback.url("/stream");
  auto done = transport->Stream(request, all);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(done->status, 200);
  // The body went to the sink alone; the returned response carries the head.
  EXPECT_TRUE(done->body.empty());
  EXPECT_EQ(all.events, (std::vector<std::string>{"head 200 events"}));
  EXPECT_EQ(all.body, "piece0\npiece1\npiece2\n");
  EXPECT_GE(all.chunks, 2);

  Recorder stopping;
  stopping.stop_after = 3;
  request.url = loopback.url("/endless");
  auto stopped = transport->Stream(request, stopping);
  // A stop asked for by the sink counts as success, not as an error.
  ASSERT_TRUE(stopped) << stopped.error().message();
  EXPECT_EQ(stopping.chunks, 3);
  // The server notices the closed connection only at a later write, so give it up to about a
  // second: 200 rounds of 5 ms.
  for (int i = 0; i < 200 && !gone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(gone);

  Recorder refused;
  request.url = loopback.url("/missing");
  auto missing = transport->Stream(request, refused);
  // An error status is still a reply: the call succeeds and the body reaches the sink.
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(refused.body, "no such thing");
}

// A transport that only implements Do still streams, in one piece.
TEST(HttpStreamTest, TheDefaultHandsOverWhatDoReturns) {
  struct Fixed : HttpTransport {
    Result<HttpResponse> Do(const HttpRequest&) override {
      return HttpResponse{201, "Created", {{"X-Kind", "fixed"}}, "body"};
    }
  } fixed;
  Recorder sink;
  auto reply = fixed.Stream(HttpRequest{}, sink);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 201);
  EXPECT_TRUE(reply->body.empty());
  EXPECT_EQ(sink.events, (std::vector<std::string>{"head 201 fixed"}));
  EXPECT_EQ(sink.body, "body");
}

// Gives the first certificate in the text, or null when none can be parsed. The BIO reads the
// string in place, so pem must stay alive until BIO_free. The caller owns the result.
X509* ReadCert(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return cert;
}

// Works as ReadCert does, for an unencrypted private key; the caller releases it with
// EVP_PKEY_free.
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
  // The store takes a reference of its own, so ca can be freed at once. The store itself passes to
  // the server, which then demands a client certificate and frees the store.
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
  std::unique_ptr<HttpTransport> transport = NewCurlTransport();

  HttpRequest request;
  request.url = loopback.url("/", "https");
  request.ca_pem = pki.ca_cert;
  request.client_cert_pem = pki.client_cert;
  request.client_key_pem = pki.client_key;
  auto accepted = transport->Do(request);
  ASSERT_TRUE(accepted) << accepted.error().message();
  EXPECT_EQ(accepted->body, "secure");

  HttpRequest anonymous = request;
  anonymous.client_cert_pem.clear();
  anonymous.client_key_pem.clear();
  // Without a client certificate the server refuses the handshake.
  EXPECT_FALSE(transport->Do(anonymous));

  HttpRequest stranger = request;
  // Now the client is the one to refuse: the server's certificate does not chain to this
  // authority, which must show as a TLS error.
  stranger.ca_pem = other.ca_cert;
  auto refused = transport->Do(stranger);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::kTls) << refused.error().message();

  HttpRequest foreign = request;
  foreign.client_cert_pem = other.client_cert;
  foreign.client_key_pem = other.client_key;
  // The client still trusts the server here, but its own certificate comes from an authority that
  // the server's store lacks.
  EXPECT_FALSE(transport->Do(foreign));
}

}  // namespace
}  // namespace base
