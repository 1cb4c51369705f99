#include "base/http.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "base/byte_stream.h"
#include "base/http_stream.h"
#include "fakes/loopback/identity.h"
#include "fakes/loopback/loopback.h"

namespace base {
namespace {

using fakes::loopback::Loopback;
using fakes::loopback::RawServer;
using fakes::loopback::ServerIdentity;
using std::chrono::milliseconds;

// What the server saw of the last request.
struct Seen {
  std::mutex mu;
  std::string method, target, version, body;
  httplib::Headers headers;
  int remote_port = 0;

  void Record(const httplib::Request& req) {
    std::lock_guard lock(mu);
    method = req.method;
    target = req.target;
    version = req.version;
    body = req.body;
    headers = req.headers;
    remote_port = req.remote_port;
  }
  bool Has(const std::string& name) {
    std::lock_guard lock(mu);
    return headers.count(name) > 0;
  }
  // The name exactly as it arrived on the wire.
  std::string NameAsSent(const std::string& name) {
    std::lock_guard lock(mu);
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->first;
  }
  std::string Value(const std::string& name) {
    std::lock_guard lock(mu);
    auto it = headers.find(name);
    return it == headers.end() ? "<absent>" : it->second;
  }
};

class HttpTest : public ::testing::Test {
 protected:
  HttpTest() {
    server_.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/elsewhere");
    });
    server_.Get("/compressible", [this](const httplib::Request& req, httplib::Response& res) {
      seen_.Record(req);
      res.set_content(std::string(2000, 'z'), "text/plain");
    });
    server_.Get("/badgzip", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content("not gzip", "application/octet-stream");
    });
    server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      stall_.Wait();
      res.set_content("late", "text/plain");
    });
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
      seen_.Record(req);
      res.set_content("hello " + req.method, "text/plain");
    };
    server_.Get(".*", record);
    server_.Post(".*", record);
    server_.Put(".*", record);
    server_.Delete(".*", record);
    server_.Patch(".*", record);
    loopback_ = std::make_unique<Loopback>(server_);
  }
  ~HttpTest() override {
    stall_.Open();
    transport_.reset();
    loopback_.reset();
  }

  Result<HttpResponse> Send(HttpRequest request) { return transport_->Do(request); }

  httplib::Server server_;
  Seen seen_;
  fakes::loopback::Gate stall_;
  std::unique_ptr<Loopback> loopback_;
  std::unique_ptr<HttpTransport> transport_ = NewCurlTransport();
};

TEST_F(HttpTest, ResponseStatusHeadersAndBody) {
  HttpRequest request;
  request.url = loopback_->url("/path?x=1");
  Result<HttpResponse> response = Send(request);
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->reason, "OK");
  EXPECT_EQ(response->body, "hello GET");
  EXPECT_EQ(response->Header("content-TYPE"), "text/plain");
  EXPECT_EQ(response->Header("x-none"), "");
  EXPECT_EQ(seen_.version, "HTTP/1.1");
  EXPECT_EQ(seen_.target, "/path?x=1");
}

TEST_F(HttpTest, PostWithoutContentTypeSendsNone) {
  HttpRequest request;
  request.method = "POST";
  request.url = loopback_->url("/");
  request.body = "a=1";
  ASSERT_TRUE(Send(request));
  EXPECT_FALSE(seen_.Has("Content-Type"));
  EXPECT_EQ(seen_.body, "a=1");
}

TEST_F(HttpTest, MethodsAndBodies) {
  struct Case {
    std::string method, body, want_length;
  };
  const Case cases[] = {
      {"GET", "", "<absent>"}, {"DELETE", "", "<absent>"}, {"POST", "", "0"},
      {"PUT", "data", "4"},    {"PATCH", "p", "1"},        {"DELETE", "gone", "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.body);
    HttpRequest request;
    request.method = c.method;
    request.url = loopback_->url("/m");
    request.body = c.body;
    Result<HttpResponse> response = Send(request);
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->body, "hello " + c.method);
    EXPECT_EQ(seen_.method, c.method);
    EXPECT_EQ(seen_.body, c.body);
    EXPECT_EQ(seen_.Value("Content-Length"), c.want_length);
  }

  HttpRequest head;
  head.method = "HEAD";
  head.url = loopback_->url("/m");
  Result<HttpResponse> response = Send(head);
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "");
}

TEST_F(HttpTest, HostHeaderChangesNameNotAddress) {
  HttpRequest request;
  request.url = loopback_->url("/");
  request.headers = {{"Host", "api.example.test"}};
  ASSERT_TRUE(Send(request));
  EXPECT_EQ(seen_.Value("Host"), "api.example.test");
}

TEST_F(HttpTest, RedirectIsNotFollowed) {
  HttpRequest request;
  request.url = loopback_->url("/redirect");
  Result<HttpResponse> response = Send(request);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(response->Header("Location"), "/elsewhere");
}

TEST_F(HttpTest, DecompressesOnlyWhenAsked) {
  HttpRequest asked;
  asked.url = loopback_->url("/compressible");
  asked.decompress = true;
  Result<HttpResponse> plain = Send(asked);
  ASSERT_TRUE(plain);
  EXPECT_EQ(seen_.Value("Accept-Encoding"), "gzip");
  EXPECT_FALSE(plain->Header("Content-Encoding").empty());
  EXPECT_EQ(plain->body, std::string(2000, 'z'));

  HttpRequest raw;
  raw.url = loopback_->url("/compressible");
  raw.headers = {{"Accept-Encoding", "gzip"}};
  raw.decompress = true;  // the caller's own encodings win
  Result<HttpResponse> gzipped = Send(raw);
  ASSERT_TRUE(gzipped);
  EXPECT_EQ(gzipped->Header("Content-Encoding"), "gzip");
  ASSERT_GE(gzipped->body.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(gzipped->body[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(gzipped->body[1]), 0x8b);
}

TEST_F(HttpTest, DamagedGzipBodyIsAFailure) {
  HttpRequest request;
  request.url = loopback_->url("/badgzip?token=secret");
  request.decompress = true;
  Result<HttpResponse> response = Send(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind(), ErrorKind::kNetwork);
  EXPECT_EQ(
      response.error().message().rfind("GET \"" + loopback_->url("/badgzip") + "\": gzip: ", 0), 0u)
      << response.error().message();

  request.decompress = false;  // not asked: the bytes as sent
  response = Send(request);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "not gzip");
}

TEST_F(HttpTest, ConnectionIsReused) {
  HttpRequest request;
  request.url = loopback_->url("/");
  ASSERT_TRUE(Send(request));
  int first = seen_.remote_port;
  ASSERT_TRUE(Send(request));
  EXPECT_EQ(seen_.remote_port, first);
}

TEST_F(HttpTest, ReadTimeoutIsKTimeoutAndTextLeavesOutTheQuery) {
  HttpRequest request;
  request.url = loopback_->url("/stall?SecurityToken=secret-token");
  request.read_timeout = milliseconds(50);
  Result<HttpResponse> response = Send(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind(), ErrorKind::kTimeout);
  EXPECT_EQ(response.error().message().find("secret-token"), std::string::npos);
  EXPECT_NE(response.error().message().find(loopback_->url("/stall")), std::string::npos);
}

TEST_F(HttpTest, EmptyProxyIgnoresProxyVariables) {
  ::setenv("http_proxy", "http://127.0.0.1:1", 1);
  ::setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
  HttpRequest request;
  request.url = loopback_->url("/direct");
  Result<HttpResponse> response = Send(request);
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(seen_.target, "/direct");
}

TEST_F(HttpTest, ProxyGetsAbsoluteTargetAndCredentials) {
  HttpRequest request;
  request.url = "http://api.example.test:8080/path?q=1";
  request.proxy = "http://user:p%40ss@127.0.0.1:" + std::to_string(loopback_->port());
  request.headers = {{"Authorization", "signed"}};
  Result<HttpResponse> response = Send(request);
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(seen_.target, "http://api.example.test:8080/path?q=1");
  EXPECT_EQ(seen_.Value("Proxy-Authorization"), "Basic dXNlcjpwQHNz");  // user:p@ss
  EXPECT_EQ(seen_.Value("Authorization"), "signed");
}

// A CR, LF or NUL would end a header early and start another one: both
// transports refuse such a header before anything goes out, naming it but
// never its value, which may be a secret.
TEST_F(HttpTest, HeadersThatWouldSplitAreRefusedBeforeAnythingIsSent) {
  const std::string secret = "s3cr3t-token";
  struct Case {
    std::string title;
    HttpHeader header;
    std::string refusal;
  } cases[] = {
      {"LF in a value",
       {"X-Token", secret + "\nX-Injected: 1"},
       "invalid header field value for \"X-Token\""},
      {"CR LF in a value",
       {"X-Token", secret + "\r\nX-Injected: 1"},
       "invalid header field value for \"X-Token\""},
      {"CR alone in a value",
       {"X-Token", secret + "\r"},
       "invalid header field value for \"X-Token\""},
      {"NUL in a value",
       {"X-Token", secret + std::string("\0tail", 5)},
       "invalid header field value for \"X-Token\""},
      {"LF in a name",
       {"X-A\nX-Injected", secret},
       "invalid header field name \"X-A\\nX-Injected\""},
      {"NUL in a name",
       {std::string("X-A\0B", 5), secret},
       "invalid header field name \"X-A\\x00B\""},
  };
  std::unique_ptr<StreamTransport> streams = NewStreamTransport({});
  const std::string url = loopback_->url("/object");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    HttpRequest whole;
    whole.method = "PUT";
    whole.url = url + "?signature=x";
    whole.headers = {{"X-Fine", "1"}, c.header};
    whole.body = "body";
    Result<HttpResponse> sent = Send(whole);
    StringSource body("body");
    StreamRequest streamed;
    streamed.method = "PUT";
    streamed.url = whole.url;
    streamed.headers = whole.headers;
    streamed.body = &body;
    streamed.body_length = 4;
    Result<std::unique_ptr<HttpStream>> opened = streams->Open(streamed);
    ASSERT_FALSE(sent);
    ASSERT_FALSE(opened);
    for (const Error& refused : {sent.error(), opened.error()}) {
      EXPECT_EQ(refused.kind(), ErrorKind::kInvalidArgument);
      EXPECT_EQ(refused.message(), "PUT \"" + url + "\": " + c.refusal);
      EXPECT_EQ(refused.message().find(secret), std::string::npos);
    }
  }
  EXPECT_EQ(seen_.method, "") << "a request reached the server";
}

TEST(HttpWireTest, HeadersGoOutExactlyAsGiven) {
  RawServer server(RawServer::kAnswer);
  HttpRequest request;
  request.method = "POST";
  request.url = server.url() + "roa?x=1";
  request.headers = {{"x-zot-Mixed-CASE", "v1"}, {"Content-Type", ""}, {"x-empty", ""}};
  // Large enough that libcurl would otherwise announce "Expect: 100-continue".
  request.body = std::string(2 << 20, 'b');
  Result<HttpResponse> response = NewCurlTransport()->Do(request);
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->status, 200);
  std::string head = server.head();
  EXPECT_TRUE(head.starts_with("POST /roa?x=1 HTTP/1.1\r\n")) << head;
  EXPECT_NE(head.find("\r\nx-zot-Mixed-CASE: v1\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nContent-Type:\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nx-empty:\r\n"), std::string::npos) << head;
  for (const char* absent : {"Expect", "Accept", "Accept-Encoding", "Transfer-Encoding"}) {
    EXPECT_EQ(head.find("\r\n" + std::string(absent) + ":"), std::string::npos) << absent;
  }
}

// "." and ".." steps are names the peer gives a meaning, not steps to resolve
// here: "/b/.." must not become a request on "/".
TEST(HttpWireTest, ThePathKeepsItsDotSteps) {
  for (const char* path : {"b/..", "b/.", "a/./b/../c?x=1", "..", "./"}) {
    SCOPED_TRACE(path);
    RawServer server(RawServer::kAnswer);
    HttpRequest request;
    request.url = server.url() + path;
    Result<HttpResponse> response = NewCurlTransport()->Do(request);
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_TRUE(server.head().starts_with("GET /" + std::string(path) + " HTTP/1.1\r\n"))
        << server.head();
  }
}

TEST(HttpFailureTest, KindsOfFailure) {
  RawServer refusing(RawServer::kRefuse);
  RawServer backlogged(RawServer::kBacklogged);
  RawServer dropping(RawServer::kDrop);
  struct Case {
    std::string name, url;
    ErrorKind want;
    // Only the connection that hangs waits for its time-out; the others end
    // on what the peer does, however late.
    milliseconds connect_timeout = std::chrono::seconds(60);
  };
  const Case cases[] = {
      {"refused", refusing.url(), ErrorKind::kConnect},
      {"connect time-out", backlogged.url(), ErrorKind::kConnect, milliseconds(50)},
      {"dropped", dropping.url(), ErrorKind::kNetwork},
      {"bad url", "http://[::1/", ErrorKind::kNetwork},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    request.url = c.url;
    request.connect_timeout = c.connect_timeout;
    request.read_timeout = std::chrono::seconds(60);
    Result<HttpResponse> response = DefaultTransport().Do(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind(), c.want) << response.error().message();
  }
}

TEST(HttpTlsTest, UnknownAuthorityIsKTlsUnlessVerificationIsOff) {
  ServerIdentity identity;
  httplib::SSLServer server(identity.cert, identity.key);
  ASSERT_TRUE(server.is_valid());
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  Loopback loopback(server);

  std::unique_ptr<HttpTransport> transport = NewCurlTransport();
  HttpRequest request;
  request.url = loopback.url("/", "https");
  Result<HttpResponse> refused = transport->Do(request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::kTls) << refused.error().message();

  request.verify_tls = false;
  Result<HttpResponse> accepted = transport->Do(request);
  transport.reset();
  ASSERT_TRUE(accepted) << accepted.error().message();
  EXPECT_EQ(accepted->body, "secure");
}

}  // namespace
}  // namespace base
