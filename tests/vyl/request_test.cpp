/*
 * Runs request(), the client's operations and PathName() inside one process: the fixture swaps in
 * a scripted transport, a fake clock and a fake random source, so no test here needs a network or
 * a real wait. A test sets transport_.reply, makes its calls, then reads back the requests the
 * transport kept and the time the clock saw. Two overloads are covered: one takes a project handle
 * and repeats failed attempts, the other takes a client and a project name and sends directly.
 * SignatureValid recomputes signatures independently of the client. RetryOnServerErrorEnabled,
 * GlobalForceUsingHTTP and FLAGS_v are process-wide, so a test that changes one puts it back at
 * its end.
 */
#include "vyl/request.h"

#include <glog/logging.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "base/clock.h"
#include "base/random.h"
#include "log_capture.h"
#include "vyl/errors.h"

namespace vyl {
namespace {

using std::chrono::seconds;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char may hold.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The content type says JSON whatever the body holds, so a test with an unparsable body proves
// that the body decides and not this header. REQ1 is the request ID that the error tests expect to
// find again.
base::HttpResponse Reply(int status, std::string body) {
  base::HttpResponse reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers = {{"x-log-requestid", "REQ1"}, {"Content-Type", "application/json"}};
  return reply;
}

// Answers every request with what reply() says and keeps the requests.
class ScriptedTransport : public base::HttpTransport {
 public:
  // Read without the lock, so it must be set before any thread starts sending. The default is a
  // 200 with an empty body.
  std::function<base::Result<base::HttpResponse>(const base::HttpRequest&)> reply =
      [](const base::HttpRequest&) { return Reply(200, ""); };

  // The request is recorded before reply runs, so failed attempts are counted too. The lock is
  // released first: replies can run on several threads at once, and a reply that touches shared
  // state has to synchronise it itself.
  base::Result<base::HttpResponse> Do(const base::HttpRequest& request) override {
    {
      std::lock_guard lock(mu_);
      requests_.push_back(request);
    }
    return reply(request);
  }
  // Returns a copy made under the lock, so the caller can index it while other threads are still
  // sending.
  std::vector<base::HttpRequest> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  std::mutex mu_;
  std::vector<base::HttpRequest> requests_;
};

// Ignores case and takes the first match. An absent header and an empty one both give "".
std::string WireHeader(const base::HttpRequest& r, const std::string& name) {
  for (const auto& h : r.headers) {
    if (Lower(h.name) == Lower(name)) return h.value;
  }
  return "";
}

// Compares the exact spelling, unlike WireHeader, so that tests can pin the capitals used on the
// wire.
bool HasWireHeader(const base::HttpRequest& r, const std::string& name) {
  return std::any_of(r.headers.begin(), r.headers.end(),
                     [&](const base::HttpHeader& h) { return h.name == name; });
}

// Checks the Authorization of a request without a query against the secrets,
// with a canonical text built here, apart from the client's signer.
bool SignatureValid(const base::HttpRequest& r, const std::map<std::string, std::string>& secrets) {
  const std::string auth = WireHeader(r, "Authorization");
  if (!auth.starts_with("VYL ")) return false;
  const size_t colon = auth.find(':');
  // Takes the key ID between the scheme and the colon: in "VYL id:sig" the colon is at 6, so two
  // characters from position 4 give "id". An ID that is not in the map fails the check.
  const auto secret = secrets.find(auth.substr(4, colon - 4));
  if (secret == secrets.end()) return false;
  // The signed text needs these headers in lower case and sorted by name; the map does the
  // sorting.
  std::map<std::string, std::string> canonical;
  for (const auto& h : r.headers) {
    const std::string name = Lower(h.name);
    if (name.starts_with("x-log-") || name.starts_with("x-zot-")) canonical[name] = h.value;
  }
  std::string text = r.method + "\n" + WireHeader(r, "Content-MD5") + "\n" +
                     WireHeader(r, "Content-Type") + "\n" + WireHeader(r, "Date") + "\n";
  for (const auto& [name, value] : canonical) text += name + ":" + value + "\n";
  const size_t path = r.url.find('/', r.url.find("://") + 3);
  text += r.url.substr(path);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), secret->second.data(), static_cast<int>(secret->second.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &length);
  // The digest is raw bytes that may include zeros, so the string is built with its length and not
  // as a C string.
  return auth.substr(colon + 1) ==
         base::Base64Encode(std::string(reinterpret_cast<char*>(digest), length));
}

class RequestTest : public ::testing::Test {
 protected:
  RequestTest() : scoped_transport_(transport_), scoped_clock_(clock_), scoped_random_(random_) {}

  // The handle has an empty security token; tests that need a token or another secret set it on
  // the returned project.
  std::shared_ptr<LogProject> Project(const std::string& name = "p") {
    Client client;
    client.Endpoint = "vyl.example.com";
    client.ResetAccessKeyToken("id", "secret", "");
    return convert(client, name);
  }

  // Members are built in this order and destroyed in reverse, so each double exists before the
  // scoped object that refers to it and outlives it. Moving a scoped member above its double would
  // break that.
  ScriptedTransport transport_;
  base::ScopedTransport scoped_transport_;
  base::FakeClock clock_;
  base::ScopedClock scoped_clock_;
  base::FakeRandom random_;
  base::ScopedRandom scoped_random_;
};

// Shows which failures are worth another attempt, depending on the method, the status and the
// global switch for server errors.
TEST_F(RequestTest, RetryConditions) {
  // Status 0 is a placeholder: each case puts its own status into a copy.
  const base::HttpResponse errorDoc = Reply(0, R"({"errorCode":"E","errorMessage":"m"})");
  struct Case {
    const char* name;
    std::string method;
    int status;  // 0: a transport failure
    bool document;
    bool retryServerErrors;
    bool repeated;
  };
  // The method matters in two places: a connection failure is repeated for GET but not for PUT,
  // and a 504 is repeated for GET but not for POST. A POST is still repeated after 500 or 502. An
  // unparsable body does not stop the repeating, while a 404 or a switched-off global does.
  const std::vector<Case> cases = {
      {"GET, connection failure", "GET", 0, false, true, true},
      {"PUT, connection failure", "PUT", 0, false, true, false},
      {"GET 503", "GET", 503, true, true, true},
      {"GET 503, server errors not retried", "GET", 503, true, false, false},
      {"GET 504 not a document", "GET", 504, false, true, true},
      {"POST 504", "POST", 504, true, true, false},
      {"POST 502", "POST", 502, true, true, true},
      {"POST 500 not a document", "POST", 500, false, true, true},
      {"GET 404", "GET", 404, true, true, false},
      {"DELETE 503", "DELETE", 503, true, true, true},
  };
  for (const Case& c : cases) {
    RetryOnServerErrorEnabled = c.retryServerErrors;
    transport_.reply = [&](const base::HttpRequest&) -> base::Result<base::HttpResponse> {
      if (c.status == 0) return base::Fail(base::ErrorKind::kConnect, "connection refused");
      base::HttpResponse r = errorDoc;
      r.status = c.status;
      if (!c.document) r.body = "<html>";
      r.headers = {{"x-log-requestid", "REQ1"}};
      return r;
    };
    // The transport keeps requests across all cases, so attempts are counted as a difference.
    const size_t before = transport_.requests().size();
    auto project = Project();
    Header header = {{"x-log-bodyrawsize", "0"}};
    auto reply = request(*project, c.method, "/logstores/s", header, nullptr);
    ASSERT_FALSE(reply.has_value()) << c.name;
    const size_t attempts = transport_.requests().size() - before;
    // Only "more than one" is checked, since the exact number depends on the back-off waits.
    EXPECT_EQ(attempts > 1, c.repeated) << c.name << ": " << attempts;
  }
  RetryOnServerErrorEnabled = true;
}

// A server that fails without end must use up the budget of 30 seconds on the fake clock, neither
// giving up early nor running past it.
TEST_F(RequestTest, ServerErrorsOnEveryAttemptRunOutTheBudget) {
  transport_.reply = [&](const base::HttpRequest&) {
    clock_.Advance(seconds(1) / 10);
    return Reply(500, R"({"errorCode":"InternalServerError","errorMessage":"busy"})");
  };
  auto project = Project();
  Header header = {{"x-log-bodyrawsize", "0"}};
  const auto start = clock_.Steady();
  auto reply = request(*project, "GET", "/logstores/s", header, nullptr);
  ASSERT_FALSE(reply.has_value());
  // Equality holds because the last wait ends at the deadline instead of running its full length.
  EXPECT_EQ(clock_.Steady() - start, seconds(30));
  const auto requests = transport_.requests();
  // The number of attempts is a range because a wait may be anything from half to one and a half
  // times its nominal interval.
  EXPECT_GE(requests.size(), 8u);
  EXPECT_LE(requests.size(), 11u);
  Error last;
  last.HTTPCode = 500;
  last.Code = "InternalServerError";
  last.Message = "busy";
  last.RequestID = "REQ1";
  // The text joins the last server error with the deadline, so a reader sees why the attempts
  // failed as well as why they stopped.
  EXPECT_EQ(reply.error().message(),
            "stopped retrying err: " + last.String() + ": context deadline exceeded");
  // Running out of budget counts as a client error: the code is "ClientError" and not the server's
  // "InternalServerError".
  EXPECT_EQ(NewClientError(reply.error()).detail<Error>()->Code, "ClientError");
  const std::vector<base::Duration> sleeps = clock_.sleeps();
  // The last sleep is left out because the deadline may cut it short. Writing i + 1 < size, and
  // not i < size - 1, also keeps an empty list from wrapping round.
  for (size_t i = 0; i + 1 < sleeps.size(); ++i) {
    // WaitBefore counts from 1, so sleeps[0] is compared with WaitBefore(1).
    const base::Duration interval = RetryBackOff().WaitBefore(static_cast<int>(i) + 1);
    const base::Duration waited = sleeps[i] + seconds(1) / 10;
    EXPECT_GE(waited, interval / 2) << i;
    EXPECT_LE(waited, interval * 3 / 2) << i;
  }
}

// A repeated attempt must not reuse the first one's headers: the date is part of the signed text,
// so a new date needs a new signature.
TEST_F(RequestTest, EachAttemptIsDatedAndSignedAnew) {
  int calls = 0;
  transport_.reply = [&](const base::HttpRequest&) {
    // Date has a resolution of one second, so the clock has to move by at least that much for the
    // four dates to differ.
    clock_.Advance(seconds(2));
    // Calls 1, 2 and 3 get a 503 and call 4 gets the 200, which makes four requests.
    return ++calls < 4 ? Reply(503, "{}") : Reply(200, "");
  };
  auto project = Project();
  Header header = {{"x-log-bodyrawsize", "0"}};
  ASSERT_TRUE(request(*project, "GET", "/logstores/s", header, nullptr).has_value());
  const auto requests = transport_.requests();
  ASSERT_EQ(requests.size(), 4u);
  // Sets drop duplicates, so a size of 4 below means that all four values differ.
  std::set<std::string> dates, authorizations;
  for (const auto& r : requests) {
    dates.insert(WireHeader(r, "Date"));
    authorizations.insert(WireHeader(r, "Authorization"));
    EXPECT_TRUE(SignatureValid(r, {{"id", "secret"}}));
  }
  EXPECT_EQ(dates.size(), 4u);
  EXPECT_EQ(authorizations.size(), 4u);
}

// Tells apart replies that hold an error document, reported as Error, from those that do not,
// reported as BadResponseError with the raw reply kept.
TEST_F(RequestTest, ErrorDocumentsAndBadResponses) {
  struct Case {
    int status;
    std::string body;
    bool document;
    int wantCode;
    std::string wantErrorCode;
  };
  // The second case shows that an httpCode inside the document wins over the status (401 over 404)
  // and that "ErrorCode" is accepted as well as "errorCode". Valid JSON is not enough to be a
  // document: a numeric errorCode or an array counts as a bad response.
  const std::vector<Case> cases = {
      {404, R"({"errorCode":"LogStoreNotExist","errorMessage":"no store"})", true, 404,
       "LogStoreNotExist"},
      {404, R"({"httpCode":401,"ErrorCode":"X"})", true, 401, "X"},
      {403, "not json", false, 403, ""},
      {400, R"({"errorCode":7})", false, 400, ""},
      {400, R"([1])", false, 400, ""},
  };
  for (const Case& c : cases) {
    transport_.reply = [&](const base::HttpRequest&) { return Reply(c.status, c.body); };
    auto project = Project();
    Header header = {{"x-log-bodyrawsize", "0"}};
    const size_t before = transport_.requests().size();
    auto reply = request(*project, "GET", "/logstores/s", header, nullptr);
    ASSERT_FALSE(reply.has_value());
    // None of these 4xx replies is repeated.
    EXPECT_EQ(transport_.requests().size() - before, 1u) << c.body;
    if (c.document) {
      const Error* e = reply.error().detail<Error>();
      ASSERT_NE(e, nullptr) << c.body;
      EXPECT_EQ(e->HTTPCode, c.wantCode);
      EXPECT_EQ(e->Code, c.wantErrorCode);
      EXPECT_EQ(e->RequestID, "REQ1");
    } else {
      const BadResponseError* b = reply.error().detail<BadResponseError>();
      ASSERT_NE(b, nullptr) << c.body;
      EXPECT_EQ(b->HTTPCode, c.wantCode);
      EXPECT_EQ(b->RespBody, c.body);
      // The reply sent the name in lower case; the error keeps it in canonical capitals, with a
      // list of values.
      EXPECT_EQ(b->RespHeader.at("X-Log-Requestid"), std::vector<std::string>{"REQ1"});
    }
    // The direct request turns every non-200 reply into an Error.
    Client client;
    client.Endpoint = "vyl.example.com";
    Header direct = {{"x-log-bodyrawsize", "0"}};
    auto once = request(client, "p", "GET", "/logstores/s", direct, nullptr);
    ASSERT_FALSE(once.has_value());
    const Error* e = once.error().detail<Error>();
    ASSERT_NE(e, nullptr) << c.body;
    // A body that is no document still yields an Error here, with the HTTP status and an empty
    // Code, where the project handle gave a BadResponseError.
    EXPECT_EQ(e->HTTPCode, c.wantCode);
    EXPECT_EQ(e->Code, c.wantErrorCode);
  }
}

TEST_F(RequestTest, HeadersOnTheWire) {
  auto project = Project();
  // Set after the handle was made. The token travels in an x-zot- header, so it also enters the
  // signed text checked below.
  project->SecurityToken = "tok";
  Header header = {{"x-log-bodyrawsize", "0"}, {"Content-Type", "application/json"}};
  // A pointer to an empty string still counts as a body and gets a Content-MD5; only a null
  // pointer means no body.
  const std::string empty;
  ASSERT_TRUE(request(*project, "POST", "/logstores", header, &empty).has_value());
  const base::HttpRequest r = transport_.requests().back();
  EXPECT_EQ(r.url, "http://p.vyl.example.com/logstores");
  // These are exact spellings: each part between dashes has one capital, hence "Content-Md5" and
  // not "Content-MD5".
  EXPECT_TRUE(HasWireHeader(r, "X-Log-Bodyrawsize"));
  EXPECT_TRUE(HasWireHeader(r, "Content-Md5"));
  EXPECT_TRUE(HasWireHeader(r, "X-Zot-Security-Token"));
  EXPECT_EQ(WireHeader(r, "Content-MD5"), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(WireHeader(r, "User-Agent"), kDefaultUserAgent);
  EXPECT_EQ(WireHeader(r, "x-log-apiversion"), "0.6.0");
  EXPECT_EQ(WireHeader(r, "x-log-signaturemethod"), "hmac-sha1");
  // The host goes out as part of the URL and not in the header list.
  EXPECT_FALSE(HasWireHeader(r, "Host"));
  EXPECT_TRUE(r.decompress);
  EXPECT_TRUE(SignatureValid(r, {{"id", "secret"}}));

  // Without a body neither Content-MD5 nor Content-Type is needed.
  Header get = {{"x-log-bodyrawsize", "0"}};
  ASSERT_TRUE(request(*project, "GET", "/logstores", get, nullptr).has_value());
  // request() writes its headers into the caller's map, so looking in the map shows whether a
  // checksum was added.
  EXPECT_FALSE(get.contains("Content-MD5"));
}

// Bad input must be refused before anything reaches the transport, by both overloads.
TEST_F(RequestTest, FailuresBeforeSending) {
  struct Case {
    const char* name;
    std::string project;
    Header header;
    bool body;
    std::string uri;
    std::string want;
  };
  // The last case matters because the project name is put in front of the endpoint's host, where a
  // '#' would end the host part of the URL.
  const std::vector<Case> cases = {
      {"no raw size", "p", {}, false, "/s", "Can't find 'x-log-bodyrawsize' header"},
      {"body without type",
       "p",
       {{"x-log-bodyrawsize", "0"}},
       true,
       "/s",
       "Can't find 'Content-Type' header"},
      {"bad uri",
       "p",
       {{"x-log-bodyrawsize", "0"}},
       false,
       "/a%zz",
       "parse \"/a%zz\": invalid URL escape \"%zz\""},
      {"project not a host label",
       "x.example#",
       {{"x-log-bodyrawsize", "0"}},
       false,
       "/s",
       "invalid project name: \"x.example#\""},
  };
  const std::string body = "{}";
  for (const Case& c : cases) {
    auto project = Project(c.project);
    // A copy, because request() takes the map by non-const reference and adds to it. The direct
    // call below gets a fresh copy for the same reason.
    Header header = c.header;
    auto reply = request(*project, "PUT", c.uri, header, c.body ? &body : nullptr);
    ASSERT_FALSE(reply.has_value()) << c.name;
    const Error* e = reply.error().detail<Error>();
    ASSERT_NE(e, nullptr) << c.name;
    // With no reply there is no HTTP status; -1 together with "ClientError" marks a failure on
    // this side.
    EXPECT_EQ(e->HTTPCode, -1) << c.name;
    EXPECT_EQ(e->Code, "ClientError") << c.name;
    EXPECT_EQ(e->Message, c.want) << c.name;
    Client client;
    Header direct = c.header;
    auto once = request(client, c.project, "PUT", c.uri, direct, c.body ? &body : nullptr);
    ASSERT_FALSE(once.has_value()) << c.name;
    // The direct overload may wrap the message, so it is enough that the text occurs in it.
    EXPECT_NE(once.error().message().find(c.want), std::string::npos) << c.name;
  }
  EXPECT_TRUE(transport_.requests().empty());
}

TEST_F(RequestTest, DirectRequestSchemeAndHost) {
  struct Case {
    std::string endpoint;
    std::string project;
    bool force;
    std::string want;
  };
  // An https endpoint keeps its scheme unless the global forces http, and an endpoint without a
  // scheme gets http. The project becomes a prefix of the host, even of a numeric address with a
  // port; an empty project adds neither prefix nor dot.
  const std::vector<Case> cases = {
      {"https://vyl.example.com", "p", false, "https://p.vyl.example.com/s"},
      {"https://vyl.example.com", "p", true, "http://p.vyl.example.com/s"},
      {"http://vyl.example.com", "", false, "http://vyl.example.com/s"},
      {"10.0.0.1:80", "p", false, "http://p.10.0.0.1:80/s"},
  };
  for (const Case& c : cases) {
    GlobalForceUsingHTTP = c.force;
    Client client;
    client.Endpoint = c.endpoint;
    Header header = {{"x-log-bodyrawsize", "0"}};
    ASSERT_TRUE(request(client, c.project, "GET", "/s", header, nullptr).has_value());
    const base::HttpRequest r = transport_.requests().back();
    EXPECT_EQ(r.url, c.want);
    EXPECT_EQ(r.proxy, "");
  }
  GlobalForceUsingHTTP = false;
}

// A name must stay one path segment: '/' and '?' are escaped, since they would start a new segment
// or the query. "." and ".." are refused because URL handling treats them as steps in the path.
TEST(PathNameTest, OneSegment) {
  EXPECT_EQ(PathName("store-1").value(), "store-1");
  EXPECT_EQ(PathName("a/b?c").value(), "a%2Fb%3Fc");
  EXPECT_FALSE(PathName(".").has_value());
  EXPECT_FALSE(PathName("..").has_value());
}

// Verbose logging prints whole requests and replies, so the credentials in them must come out
// masked.
TEST_F(RequestTest, VerboseLogsMaskSecrets) {
  testlog::CapturingSink sink;
  google::AddLogSink(&sink);
  const int verbosity = FLAGS_v;
  FLAGS_v = 5;
  auto project = Project();
  // Distinctive values, so that finding one in the log can only mean it was printed.
  project->AccessKeySecret = "topsecret";
  project->SecurityToken = "sessiontoken";
  Header header = {{"x-log-bodyrawsize", "4"}, {"Content-Type", "application/json"}};
  const std::string body = "body";
  ASSERT_TRUE(request(*project, "POST", "/logstores", header, &body).has_value());
  // Both are undone before the checks: the flag is global, and glog keeps a pointer to a sink that
  // lives on this stack.
  FLAGS_v = verbosity;
  google::RemoveLogSink(&sink);
  std::string logged;
  // Joined into one text, so that a search may span several captured entries.
  for (const std::string& line : sink.lines()) logged += line + "\n";
  EXPECT_NE(logged.find("HTTP Request:\nPOST /logstores HTTP/1.1"), std::string::npos) << logged;
  EXPECT_NE(logged.find("HTTP Response:\n"), std::string::npos);
  EXPECT_NE(logged.find("Authorization: ******"), std::string::npos);
  EXPECT_NE(logged.find("X-Zot-Security-Token: ******"), std::string::npos);
  EXPECT_EQ(logged.find("sessiontoken"), std::string::npos);
  EXPECT_EQ(logged.find("topsecret"), std::string::npos);
  // request() left the real value in the caller's map. Dropping the four characters of "VYL "
  // leaves the ID and signature, which the log must not contain.
  EXPECT_EQ(logged.find(header.at("Authorization").substr(4)), std::string::npos);
}

// Checks that a request never mixes two credential sets: id1 signed with secret2 would fail
// SignatureValid and be counted.
TEST_F(RequestTest, ResetAccessKeyTokenUnderRequestThreads) {
  const std::map<std::string, std::string> secrets = {{"id1", "secret1"}, {"id2", "secret2"}};
  // Atomic because the reply runs on all eight request threads at once.
  std::atomic<int> invalid{0};
  transport_.reply = [&](const base::HttpRequest& r) {
    if (!SignatureValid(r, secrets)) ++invalid;
    return Reply(200, "");
  };
  Client client;
  client.Endpoint = "vyl.example.com";
  client.ResetAccessKeyToken("id1", "secret1", "t1");
  std::atomic<bool> stop{false};
  std::thread resetter([&] {
    for (int i = 0; !stop; ++i) {
      // The client starts with the first set, so the even passes, beginning with the first, switch
      // to the second.
      if (i % 2 == 0) {
        client.ResetAccessKeyToken("id2", "secret2", "t2");
      } else {
        client.ResetAccessKeyToken("id1", "secret1", "t1");
      }
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        Header header = {{"x-log-bodyrawsize", "0"}};
        // Alternates between the two ways of reading credentials: directly from the client, and
        // through a handle made by convert().
        if (i % 2 == 0) {
          // A failed ASSERT in a thread leaves just this lambda. The lost iterations then show up
          // in the final request count.
          ASSERT_TRUE(request(client, "p", "GET", "/logstores", header, nullptr).has_value());
        } else {
          auto project = convert(client, "p");
          ASSERT_TRUE(request(*project, "GET", "/logstores", header, nullptr).has_value());
        }
      }
    });
  }
  // The workers are joined first so that resets go on for as long as requests do. The flag must be
  // set before joining the resetter, whose loop ends on nothing else.
  for (auto& t : threads) t.join();
  stop = true;
  resetter.join();
  EXPECT_EQ(invalid, 0);
  // 8 threads with 200 requests each, none of them repeated.
  EXPECT_EQ(transport_.requests().size(), 1600u);
}

// Forwarded operations run on a handle that carries the client's time-out;
// direct ones always take the shared client's 10 s.
TEST_F(RequestTest, RequestTimeOutReachesForwardedOperationsOnly) {
  auto face = CreateNormalInterface("vyl.example.com", "id", "secret", "");
  // RequestTimeOut is a field of Client, so the interface has to be cast back to the concrete
  // type.
  const auto client = std::dynamic_pointer_cast<Client>(face);
  ASSERT_TRUE(client);
  client->RequestTimeOut = seconds(3);
  // The calls' results are ignored; what counts is the time-out on the request each one sends.
  const std::vector<std::function<void()>> forwarded = {[&] { face->ListLogStore("p"); },
                                                        [&] { face->ListShards("p", "s"); },
                                                        [&] { face->GetMachineGroup("p", "g"); }};
  const std::vector<std::function<void()>> direct = {
      [&] { face->ListMachines("p", "g"); }, [&] { face->GetDashboard("p", "d"); },
      [&] { face->GetAlert("p", "a"); }, [&] { face->MergeShards("p", "s", 0); }};
  for (const auto& [calls, want] :
       {std::pair(&forwarded, seconds(3)), std::pair(&direct, seconds(10))}) {
    for (const auto& call : *calls) {
      const size_t before = transport_.requests().size();
      call();
      const auto sent = transport_.requests();
      // Exactly one new request, so sent.back() belongs to this call and not to an earlier one.
      ASSERT_EQ(sent.size(), before + 1);
      EXPECT_EQ(sent.back().read_timeout, want) << sent.back().url;
    }
  }
}

// Mixed interface operations while the credentials change under them: each
// request is signed by one whole set, its token included.
TEST_F(RequestTest, InterfaceOperationsUnderCredentialResets) {
  const std::map<std::string, std::string> secrets = {{"id1", "secret1"}, {"id2", "secret2"}};
  std::atomic<int> invalid{0};
  transport_.reply = [&](const base::HttpRequest& r) {
    const std::string auth = WireHeader(r, "Authorization");
    const std::string id = auth.substr(4, auth.find(':') - 4);
    const std::string token = WireHeader(r, "x-zot-security-token");
    // The digit ties the set together: for "id2", substr(2) is "2" and the token must be "t2". A
    // valid signature alone would not show this, since it covers whatever token was sent.
    if (!SignatureValid(r, secrets) || token != "t" + id.substr(2)) ++invalid;
    return Reply(200, "");
  };
  auto face = CreateNormalInterface("vyl.example.com", "id1", "secret1", "t1");
  std::atomic<bool> stop{false};
  std::thread resetter([&] {
    for (int i = 0; !stop; ++i) {
      const std::string n = i % 2 ? "1" : "2";
      face->ResetAccessKeyToken("id" + n, "secret" + n, "t" + n);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Adding the thread number shifts the starting point, so threads 0 to 3 begin with four
        // different operations and these overlap.
        switch ((t + i) % 4) {
          case 0:
            face->ListLogStore("p");
            break;
          case 1:
            face->ListShards("p", "s");
            break;
          case 2:
            face->ListMachines("p", "g");
            break;
          default:
            face->GetDashboard("p", "d");
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  stop = true;
  resetter.join();
  EXPECT_EQ(invalid, 0);
  // 16 threads with 50 operations each, one request per operation.
  EXPECT_EQ(transport_.requests().size(), 800u);
}

}  // namespace
}  // namespace vyl
