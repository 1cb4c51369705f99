/*
 * Exercises Request through its three auth modes against the fake platform, a raw socket and an
 * unreachable port. A test sets the pattern, parameters and content before performing the request,
 * then inspects what the server recorded or passes the error to GetErrorCode and HandleError. The
 * jwt and anonymous modes judge a reply by its Code member, while zot signs, retries a 503 and
 * takes a refusal's numeric code from the HTTP status. Output is compared exactly, so it matters
 * which console is active at each call.
 */
#include "vemocmd/core/request.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "vemocmd/core/endpoint.h"
#include "vemocmd/core/fixture.h"

namespace core {
namespace {

using RequestTest = PlatformTest;

// No trimming or case folding is done: ZOT, a leading blank and an empty text all fall back to
// anonymous without an error.
TEST_F(RequestTest, AuthTypeChoosesTheModeByWholeCaseSensitiveText) {
  struct Case {
    std::string auth_type, mode;
  } cases[] = {{"zot", "zot"},    {"jwt", "jwt"},       {"ZOT", "anonymous"}, {" zot", "anonymous"},
               {"", "anonymous"}, {"Jwt", "anonymous"}, {"none", "anonymous"}};
  for (const Case& c : cases) {
    auto req = Make(c.auth_type);
    req->SetUriPattern("/api/services/region");
    ASSERT_TRUE(req->PerformRequest(false).has_value()) << c.auth_type;
    EXPECT_EQ(Last().auth, c.mode) << c.auth_type;
    EXPECT_EQ(Last().rejected, "") << c.auth_type;
  }
}

TEST_F(RequestTest, DirectModesSendTheirHeaders) {
  for (std::string mode : {"jwt", "anonymous"}) {
    auto req = Make(mode);
    req->SetUriPattern("/api/services/region");
    ASSERT_TRUE(req->PerformRequest(false));
    auto r = Last();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.HeaderValue("X-Zot-Accesskey-Id"), "test-id");
    std::string id = r.HeaderValue("X-Zot-Request-Id");
    EXPECT_EQ(id.size(), 36u);
    // In the 8-4-4-4-12 layout of a UUID the version digit follows the second hyphen, at index
    // 8+1+4+1 = 14.
    EXPECT_EQ(id[14], '4') << "version-4 UUID";
    EXPECT_EQ(id, [&] {
      std::string upper = id;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return upper;
    }());
    EXPECT_EQ(r.HasHeader("Authorization"), mode == "jwt");
    EXPECT_FALSE(r.HasHeader("x-zot-version")) << "the API version is not sent";
  }
}

// Accepts one connection on a loopback port and keeps the request's bytes.
class RawListener {
 public:
  RawListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still 0, so bind picks a free one and getsockname reads it back before
    // the endpoint is handed out.
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 1);
    // Started in the constructor body, when received_ already exists, since the thread appends to
    // it. The socket is listening by now, so a client may connect before accept runs.
    thread_ = std::thread([this] {
      int conn = accept(fd_, nullptr, nullptr);
      char buf[4096];
      ssize_t n;
      // The blank line that ends the head can be split across reads, so the search covers
      // everything gathered so far; a closed or failed connection also ends the loop.
      while (received_.find("\r\n\r\n") == std::string::npos &&
             (n = read(conn, buf, sizeof buf)) > 0) {
        received_.append(buf, static_cast<size_t>(n));
      }
      std::string reply =
          "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nConnection: close\r\n\r\n{\"Code\":200}";
      (void)write(conn, reply.data(), reply.size());
      close(conn);
    });
  }
  ~RawListener() {
    // The thread ends after serving one connection, so a test has to connect once before the
    // listener goes out of scope.
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
  // The request head, once the request has been answered.
  std::string received() {
    // Joining first makes received_ complete and readable without a lock; it can be done once per
    // listener.
    thread_.join();
    return received_;
  }

 private:
  int fd_;
  int port_ = 0;
  std::thread thread_;
  std::string received_;
};

TEST_F(RequestTest, EmptyContentTypeStillTravels) {
  for (std::string mode : {"jwt", "anonymous"}) {
    RawListener listener;
    RootConfiguration c = Config(mode);
    c.Endpoint = listener.endpoint();
    auto req = NewRequest(c);
    ASSERT_TRUE(req);
    (*req)->SetUriPattern("/api/x");
    auto reply = (*req)->PerformRequest(false);
    EXPECT_TRUE(reply) << mode << (reply ? "" : reply.error().message());
    std::string head = listener.received();
    // The leading line break ties the match to the start of a header line, and the trailing one
    // proves that the value is empty.
    EXPECT_NE(head.find("\r\nContent-Type:\r\n"), std::string::npos) << mode << head;
  }
}

TEST_F(RequestTest, AnonymousErrorReply) {
  auto req = Make("anonymous");
  req->SetUriPattern("/api/x");
  // HTTP status 200 with a Code of 404, given as text: the body alone makes this a failure, and
  // GetErrorCode still returns the number 404.
  Script("/api/x", 200, R"({"Code":"404","Message":"nf","RequestId":"R1"})");
  auto reply = req->PerformRequest(true);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message(), "RequestId: R1, Code: 404, Message: nf");
  const auto* detail = reply.error().detail<AnonymousError>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->Reply.QueryToString("Message").value_or(""), "nf");
  EXPECT_EQ(req->GetErrorCode(reply.error()), 404);
  // Asking for the id to be printed has no effect on failure; HandleError prints it below and cuts
  // the message down to the platform's own text.
  EXPECT_EQ(console_.out_text(), "");
  base::Error reduced = req->HandleError(reply.error());
  EXPECT_EQ(reduced.message(), "nf");
  EXPECT_EQ(console_.out_text(), "[RequestId]: R1\n");
}

// The jwt mode prints the id line even when the id is empty and warns about a foreign error;
// anonymous stays silent in both cases.
TEST_F(RequestTest, JwtAndAnonymousDifferOnEmptyIdsAndForeignErrors) {
  struct Case {
    std::string mode;
    std::string success_out;  // printId on {"Code":200}
    std::string handle_out;   // HandleError of a reply without RequestId
    std::string code_out;     // GetErrorCode of a foreign error
  } cases[] = {
      {"jwt", "[RequestId]: \n", "[RequestId]: \n", "Warning: boom\n"},
      {"anonymous", "", "", ""},
  };
  for (const Case& c : cases) {
    base::MemoryConsole console;
    base::ScopedConsole scoped(console);
    auto req = Make(c.mode);
    req->SetUriPattern("/api/x");
    Script("/api/x", 200, R"({"Code":200})");
    ASSERT_TRUE(req->PerformRequest(true));
    EXPECT_EQ(console.out_text(), c.success_out) << c.mode;

    base::MemoryConsole console2;
    base::ScopedConsole scoped2(console2);
    // The percent sign shows that the message is passed on as plain text and not used as a format
    // string.
    Script("/api/x", 200, R"({"Code":500,"Message":"50% off"})");
    auto failed = req->PerformRequest(true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(req->HandleError(failed.error()).message(), "50% off") << c.mode;
    EXPECT_EQ(console2.out_text(), c.handle_out) << c.mode;

    base::MemoryConsole console3;
    base::ScopedConsole scoped3(console3);
    base::Error foreign(base::ErrorKind::kUnknown, "boom");
    EXPECT_EQ(req->GetErrorCode(foreign), -1);
    EXPECT_EQ(req->HandleError(foreign).message(), "boom");
    EXPECT_EQ(console3.out_text(), c.code_out) << c.mode;
  }
}

// A 500 with Code 200 succeeds, and a 200 without Code fails. An array is accepted as it is, even
// if an element holds a Code of 404. A body that is not JSON, an empty one included, fails with a
// parse message whatever the status.
TEST_F(RequestTest, DirectModesJudgeTheCodeMemberNotTheStatus) {
  struct Case {
    int status;
    std::string body;
    bool ok;
    std::string error;  // "" when ok
  } cases[] = {
      {500, R"({"Code":200,"RequestId":"x"})", true, ""},
      {200, R"([{"Code":404}])", true, ""},  // a listing has no "Code" of its own
      {200, R"({"Message":"m"})", false, "Failed to parse: Code"},
      {502, "<html>bad gateway</html>", false,
       "invalid character '<' looking for beginning of value"},
      {200, "", false, "unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    auto req = Make("jwt");
    req->SetUriPattern("/api/x");
    Script("/api/x", c.status, c.body);
    auto reply = req->PerformRequest(false);
    EXPECT_EQ(reply.has_value(), c.ok) << c.body;
    if (!reply) {
      EXPECT_EQ(reply.error().message(), c.error) << c.body;
    }
  }
}

TEST_F(RequestTest, SecondPerformKeepsIdAndTokenButSendsNoBody) {
  auto req = Make("jwt");
  req->SetUriPattern("/api/x");
  req->SetMethod("POST");
  req->SetContent("{\"a\":1}");
  Script("/api/x", 200, R"({"Code":200})");
  Script("/api/x", 200, R"({"Code":200})");
  ASSERT_TRUE(req->PerformRequest(false));
  ASSERT_TRUE(req->PerformRequest(false));
  auto all = server_.requests();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].body, "{\"a\":1}");
  // The first call uses up the content; the id and token outlive it, so both sends carry the same
  // identity.
  EXPECT_EQ(all[1].body, "");
  EXPECT_EQ(all[0].HeaderValue("X-Zot-Request-Id"), all[1].HeaderValue("X-Zot-Request-Id"));
  EXPECT_EQ(all[0].HeaderValue("Authorization"), all[1].HeaderValue("Authorization"));
}

TEST_F(RequestTest, DirectModesBuildPathAndQueryRaw) {
  auto req = Make("anonymous");
  req->SetUriPattern("/api/services/[region]/[service_name]");
  req->AddPathParam("region", "r1");
  // A parameter with no placeholder in the pattern is ignored.
  req->AddPathParam("unused", "x");
  req->AddQueryParam("sort", "old");
  // A repeated key replaces the earlier value: sort ends as Name, not old.
  req->AddQueryParam("sort", "Name");
  req->AddQueryParam("key", "@log:1000");
  req->AddQueryParam("filter", "a b");
  (void)req->PerformRequest(false);
  auto r = Last();
  // [service_name] got no value, so it stays in the path, and its brackets arrive percent-encoded.
  EXPECT_EQ(r.path, "/api/services/r1/%5Bservice_name%5D");
  // A blank cannot stand in a request line; it travels escaped.
  EXPECT_EQ(r.query, "filter=a%20b&key=@log:1000&sort=Name");
}

TEST_F(RequestTest, UnsafeNamesAreRefusedBeforeAnyRequest) {
  for (std::string mode : {"zot", "jwt", "anonymous"}) {
    // Slash, question mark and hash delimit parts of a URL, percent starts an escape, and . and ..
    // are relative path segments, so such names could change which path is requested.
    for (std::string name : {"a/b", "a?b", "a#b", "50%", "a b", "a\tb", ".", "..", ""}) {
      auto req = Make(mode);
      req->SetUriPattern("/api/services/[region]/[service_name]");
      req->AddPathParam("region", "r1");
      req->AddPathParam("service_name", name);
      auto reply = req->PerformRequest(false);
      ASSERT_FALSE(reply) << mode << " " << name;
      EXPECT_EQ(reply.error().kind(), base::ErrorKind::kInvalidArgument);
      EXPECT_NE(reply.error().message().find("invalid service_name [" + name + "]"),
                std::string::npos);
    }
  }
  // Checked once for all 27 combinations of three modes and nine names.
  EXPECT_TRUE(server_.requests().empty());
  for (std::string name : {"svc-1", "a.b", "...", "名前"}) EXPECT_TRUE(CheckName("n", name));
}

TEST_F(RequestTest, SetContentFromWritesCompactJsonAndRefusesNaN) {
  auto req = Make("anonymous");
  req->SetUriPattern("/api/x");
  req->SetMethod("POST");
  base::OrderedJson record = {{"Name", "<a&b>"}, {"Partition", 1}};
  ASSERT_TRUE(req->SetContentFrom(record));
  (void)req->PerformRequest(false);
  EXPECT_EQ(Last().body, R"({"Name":"\u003ca\u0026b\u003e","Partition":1})");

  // NaN has no JSON form; the failure comes back as a result with a ContentError detail, and
  // nothing goes to standard error.
  base::Result<void> nan = req->SetContentFrom(base::Json(std::nan("")));
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.error().message(), "json: unsupported value: NaN");
  EXPECT_NE(nan.error().detail<ContentError>(), nullptr);
  EXPECT_EQ(console_.err_text(), "");
}

TEST_F(RequestTest, EndpointWithSchemeIsReachedThatWay) {
  for (std::string mode : {"zot", "anonymous"}) {
    RootConfiguration c = Config(mode);
    c.Endpoint = "http://" + server_.endpoint() + "/";
    auto req = NewRequest(c);
    ASSERT_TRUE(req);
    (*req)->SetUriPattern("/api/services/region");
    auto reply = (*req)->PerformRequest(false);
    EXPECT_TRUE(reply) << mode << (reply ? "" : reply.error().message());
  }
}

TEST(Endpoint, Forms) {
  struct Case {
    std::string text, scheme, host, hostname, port;
  } cases[] = {
      {"api.example.com", "http", "api.example.com", "api.example.com", ""},
      {"127.0.0.1:8080", "http", "127.0.0.1:8080", "127.0.0.1", "8080"},
      {"https://api.example.com", "https", "api.example.com", "api.example.com", ""},
      {"HTTP://h:81/", "http", "h:81", "h", "81"},
      {"[::1]:9000", "http", "[::1]:9000", "[::1]", "9000"},
      {"[::1]", "http", "[::1]", "[::1]", ""},
  };
  for (const Case& c : cases) {
    // The scheme is lowered and defaults to http; host keeps the port and hostname does not.
    // Colons inside brackets belong to the IPv6 address, so [::1] has no port while [::1]:9000 has
    // 9000.
    Endpoint e = ParseEndpoint(c.text);
    EXPECT_EQ(e.scheme, c.scheme) << c.text;
    EXPECT_EQ(e.host, c.host) << c.text;
    EXPECT_EQ(e.hostname(), c.hostname) << c.text;
    EXPECT_EQ(e.port, c.port) << c.text;
  }
}

// The cloud-signature mode.

TEST_F(RequestTest, ZotSignsWithTheAccessKeyAndSendsTheVersion) {
  auto req = Make("zot");
  req->SetUriPattern("/api/services/region");
  ASSERT_TRUE(req->PerformRequest(false));
  auto r = Last();
  EXPECT_EQ(r.rejected, "");
  EXPECT_EQ(r.HeaderValue("x-zot-version"), "2017-10-23");
  EXPECT_EQ(r.HeaderValue("Authorization").rfind("zot test-id:", 0), 0u);
}

TEST_F(RequestTest, ZotWrongKeyIsRefusedByTheServer) {
  RootConfiguration c = Config("zot");
  // The id still matches; only the key used for signing differs from the server's.
  c.AccessKey = "wrong";
  auto req = NewRequest(c);
  ASSERT_TRUE(req);
  (*req)->SetUriPattern("/api/services/region");
  auto reply = (*req)->PerformRequest(false);
  ASSERT_FALSE(reply);
  EXPECT_EQ((*req)->GetErrorCode(reply.error()), 400);
  EXPECT_NE(Last().rejected, "");
}

TEST_F(RequestTest, ZotRetriesA503FourTimes) {
  // Scripted with -1 instead of the 1 that Script uses, because the same reply has to meet more
  // than one attempt.
  server_.Script({"", "/api/x", {503, R"({"Code":"ServiceUnavailable","Message":"busy"})"}, -1});
  auto req = Make("zot");
  req->SetUriPattern("/api/x");
  auto reply = req->PerformRequest(false);
  ASSERT_FALSE(reply);
  // Four requests in total: the first attempt and three repeats.
  EXPECT_EQ(server_.requests().size(), 4u);
  EXPECT_EQ(req->GetErrorCode(reply.error()), 503);
  EXPECT_EQ(req->HandleError(reply.error()).message(), "busy");
}

TEST_F(RequestTest, ZotClientErrorsPassThrough) {
  RootConfiguration c = Config("zot");
  // No listener is expected on port 1, so the failure arises before any reply: the code is -1 and
  // HandleError returns the message unchanged.
  c.Endpoint = "127.0.0.1:1";
  auto req = NewRequest(c);
  ASSERT_TRUE(req);
  (*req)->SetUriPattern("/api/x");
  auto reply = (*req)->PerformRequest(true);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind(), base::ErrorKind::kClient);
  EXPECT_EQ((*req)->GetErrorCode(reply.error()), -1);
  EXPECT_EQ((*req)->HandleError(reply.error()).message(), reply.error().message());
  EXPECT_EQ(console_.out_text(), "");
}

// For a refusal the number comes from the HTTP status, so Code "NotFound" with status 404 gives
// 404, and a body without Code still gives 400; a 204 without a body counts as a failure too. A
// 200 that is not JSON gives -1 and its text is printed. An array or an object without RequestId
// succeeds and prints nothing, even with printId.
TEST_F(RequestTest, ZotReplies) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    bool ok;
    std::string error;  // what HandleError reduces the error to
    std::string out;    // standard output, HandleError's line included
    std::int64_t code;  // GetErrorCode
  } cases[] = {
      {"server error with id", 404, R"({"Code":"NotFound","Message":"nf","RequestId":"R1"})", false,
       "nf", "[RequestId]: R1\n", 404},
      {"message with percent", 400, R"({"Message":"100%s done"})", false, "100%s done", "", 400},
      {"204 without body", 204, "", false, "", "", 204},
      {"200 with text", 200, "plain", false, "invalid character 'p' looking for beginning of value",
       "plain", -1},
      {"array with printId", 200, R"([{"RequestId":"A"}])", true, "", "", 0},
      {"object without id", 200, R"({"Region":"r"})", true, "", "", 0},
      {"object with id", 200, R"({"RequestId":"Q"})", true, "", "[RequestId]: Q\n", 0},
  };
  for (const Case& c : cases) {
    base::MemoryConsole console;
    base::ScopedConsole scoped(console);
    auto req = Make("zot");
    req->SetUriPattern("/api/x");
    Script("/api/x", c.status, c.body);
    auto reply = req->PerformRequest(true);
    EXPECT_EQ(reply.has_value(), c.ok) << c.what;
    if (!reply) {
      EXPECT_EQ(req->GetErrorCode(reply.error()), c.code) << c.what;
      EXPECT_EQ(req->HandleError(reply.error()).message(), c.error) << c.what;
    }
    EXPECT_EQ(console.out_text(), c.out) << c.what;
  }
}

}  // namespace
}  // namespace core
