/*
 * Runs the client against a real HTTP server on the loopback interface, so both what goes over the
 * wire and what the caller gets back can be checked. A test scripts the answer with Reply, sends
 * through a Bucket or through the client's Conn, and then inspects the result along with the
 * requests that seen() returns. The server's handler runs outside the test's control flow, so one
 * mutex guards the script and the record. Clock, environment and logger are swapped for fakes
 * where a test depends on time, the spool directory or log entries.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/clock.h"
#include "base/digest.h"
#include "base/env.h"
#include "fakes/loopback/loopback.h"
#include "zib/bucket.h"
#include "zib/capturing_logger.h"
#include "zib/crc.h"
#include "zib/error.h"
#include "zib/progress_events.h"

namespace zib {
namespace {

using fakes::loopback::Loopback;

// A copy of what arrived, not a reference to it, because httplib's request object does not outlive
// its handler.
struct Seen {
  std::string method, path, body;
  httplib::Headers headers;

  // The marker tells a missing header from one sent with an empty value. Names match in any case,
  // as httplib::Headers compares them that way, and a repeated header yields just one of its
  // values.
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "<absent>" : it->second;
  }
};

// A loopback server whose answer each test scripts, recording every request.
class PipelineTest : public ::testing::Test {
 protected:
  // The routes are in place before the Loopback is made from the server. httplib answers HEAD
  // through the Get handlers, so HEAD needs no route of its own.
  PipelineTest() {
    server_.set_tcp_nodelay(true);
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      // The script is copied under the lock and called after it is released. A reply that blocks,
      // as the stalling one does, would otherwise hold up seen() and Reply() as well.
      std::function<void(const httplib::Request&, httplib::Response&)> reply;
      {
        std::lock_guard lock(mu_);
        seen_.push_back({req.method, req.path, req.body, req.headers});
        reply = reply_;
      }
      // A test that scripts nothing still has its requests recorded, and httplib's default answer
      // goes out.
      if (reply) reply(req, res);
    };
    server_.Get(".*", handle);
    server_.Put(".*", handle);
    server_.Post(".*", handle);
    server_.Delete(".*", handle);
    loopback_ = std::make_unique<Loopback>(server_);
  }

  // Takes effect for requests that arrive later; one already being answered keeps the copy it
  // took. Whatever the reply captures by reference must live as long as requests can reach it.
  void Reply(std::function<void(const httplib::Request&, httplib::Response&)> reply) {
    std::lock_guard lock(mu_);
    reply_ = std::move(reply);
  }
  // Returns a snapshot, so the caller can index it while the server goes on recording.
  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

  Client MakeClient(std::vector<ClientOption> options = {}) {
    base::Result<Client> client = New(loopback_->endpoint(), "AKID", "s3cr3t", options);
    EXPECT_TRUE(client) << client.error().message();
    return *client;
  }
  Bucket MakeBucket(std::vector<ClientOption> options = {}) {
    return *MakeClient(std::move(options)).Bucket("bkt");
  }

  httplib::Server server_;
  std::mutex mu_;
  std::vector<Seen> seen_;
  std::function<void(const httplib::Request&, httplib::Response&)> reply_;
  // Outlives the server, so a handler still waking from it never finds it gone.
  fakes::loopback::Gate stall_;
  // Declared last and so destroyed first, while the routes, the mutex and the record that handlers
  // use still exist.
  std::unique_ptr<Loopback> loopback_;
};

// Pins the whole message for each kind of failing reply. Even then the result carries both an
// error and a response, so a caller can still look at status and headers.
TEST_F(PipelineTest, ErrorRepliesGiveTheExactTexts) {
  struct Case {
    std::string name, method;
    int status;
    std::string body, want;
  };
  // The expected text depends on status and body together. A 403 whose body is not XML, or has a
  // root other than Error, is reported as an invalid body; the 3xx cases get a short text without
  // a request ID. In the 503 case the document says from-body, yet rid-7 from the header wins.
  const Case cases[] = {
      {"404 HEAD with an empty body", "HEAD", 404, "",
       "zib: service returned error: StatusCode=404, ErrorCode=, ErrorMessage=\"\", "
       "RequestId=rid-7"},
      {"403 that is no XML", "GET", 403, "<html>denied",
       "zib: service returned invalid response body, status = 403 Forbidden, RequestId = rid-7"},
      {"403 of another document", "GET", 403, "<Other><Code>X</Code></Other>",
       "zib: service returned invalid response body, status = 403 Forbidden, RequestId = rid-7"},
      {"304", "GET", 304, "", "zib: service returned 304,304 Not Modified"},
      {"302, not followed", "GET", 302, "", "zib: service returned 302,302 Found"},
      {"308 is no success", "GET", 308, "", "zib: service returned 308,308 Permanent Redirect"},
      {"503 naming an endpoint", "PUT", 503,
       "<?xml version=\"1.0\"?><Error><Code>ServiceUnavailable</Code><Message>slow down"
       "</Message><RequestId>from-body</RequestId><HostId>h</HostId>"
       "<Endpoint>zib.example.test</Endpoint></Error>",
       "zib: service returned error: StatusCode=503, ErrorCode=ServiceUnavailable, "
       "ErrorMessage=\"slow down\", RequestId=rid-7, Endpoint=zib.example.test"},
      {"506 is no success", "GET", 506, "<Error><Code>Odd</Code></Error>",
       "zib: service returned error: StatusCode=506, ErrorCode=Odd, ErrorMessage=\"\", "
       "RequestId=rid-7"},
  };
  Bucket bucket = MakeBucket();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply([&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_header("X-Zib-Request-Id", "rid-7");
      // Gives a client that follows redirects somewhere to go, so following would show up as a
      // second recorded request.
      if (c.status == 302) res.set_header("Location", "/elsewhere");
      if (!c.body.empty()) res.set_content(c.body, "application/xml");
    });
    // The record grows across all cases, so each one is measured against the count just before it.
    size_t before = seen().size();
    DoResult result = bucket.Do(c.method, "obj", {}, {}, nullptr, nullptr);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->message(), c.want);
    EXPECT_EQ(result.error->kind(), base::ErrorKind::kService);
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->StatusCode, c.status);
    EXPECT_EQ(HeaderGet(result.response->Headers, "x-zib-request-id"), "rid-7");
    EXPECT_EQ(seen().size(), before + 1);  // nothing followed, nothing retried
  }
}

// The parsed fields and the raw text are both kept in the error's detail. This reply sends no
// request ID header, so RequestID stays empty.
TEST_F(PipelineTest, AServiceErrorKeepsTheDocument) {
  const std::string document =
      "<Error><Code>NoSuchKey</Code><Message>gone</Message><HostId>bkt.host</HostId></Error>";
  Reply([&](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content(document, "application/xml");
  });
  DoResult result = MakeBucket().Do("GET", "obj", {}, {}, nullptr, nullptr);
  ASSERT_TRUE(result.error);
  const ServiceError* detail = result.error->detail<ServiceError>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->Code, "NoSuchKey");
  EXPECT_EQ(detail->Message, "gone");
  EXPECT_EQ(detail->HostID, "bkt.host");
  EXPECT_EQ(detail->RequestID, "");  // the header's, also when it is missing
  EXPECT_EQ(detail->RawMessage, document);
  EXPECT_EQ(detail->StatusCode, 404);
  // The body was already consumed to build the error, and must still read in full from the
  // response.
  EXPECT_EQ(*base::ReadAll(*result.response), document);
}

// The server offers 4 MiB (4194304 bytes), but only the first 65536 remain readable, so a huge
// error page cannot fill memory.
TEST_F(PipelineTest, AnErrorBodyIsReadOnlyUpToItsBound) {
  Reply([](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content(std::string(4 << 20, 'x'), "text/plain");
  });
  DoResult result = MakeBucket().Do("GET", "obj", {}, {}, nullptr, nullptr);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(base::ReadAll(*result.response)->size(), 64u * 1024);
}

TEST_F(PipelineTest, StandardHeadersSignatureAndWhatStaysOffTheWire) {
  // Second 1700000000 is 22:13:20 GMT on 14 November 2023, which makes the Date header
  // predictable. The clock must be in place before the request is built.
  base::FakeClock clock(base::SystemTime(std::chrono::seconds(1700000000)));
  base::ScopedClock scoped(clock);
  Client client = MakeClient({SecurityToken("TOKEN"), UserAgent("agent/1")});
  client.Config->IsAuthProxy = true;  // its header is for a proxy, never for the service
  client.Config->ProxyUser = "u";
  client.Config->ProxyPassword = "p";
  Reply(
      [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  base::StringSource body("hello");
  // The method and header names are given in lower case on purpose: the method must arrive as PUT.
  // The space in the object name must survive escaping and come back decoded in the server's path.
  DoResult result =
      client.Conn->Do("put", "bkt", "a b", {{"acl", std::nullopt}},
                      {{"x-zib-meta-color", "red"}, {"content-type", "text/x"}}, &body, 0, nullptr);
  ASSERT_TRUE(result.ok()) << result.error->message();
  Seen s = seen().back();
  EXPECT_EQ(s.method, "PUT");
  EXPECT_EQ(s.path, "/bkt/a b");
  EXPECT_EQ(s.body, "hello");
  EXPECT_EQ(s.Header("Date"), "Tue, 14 Nov 2023 22:13:20 GMT");
  EXPECT_EQ(s.Header("User-Agent"), "agent/1");
  EXPECT_EQ(s.Header("Content-Length"), "5");
  EXPECT_EQ(s.Header("Content-Type"), "text/x");
  EXPECT_EQ(s.Header("X-Zib-Meta-Color"), "red");
  EXPECT_EQ(s.Header("X-Zib-Security-Token"), "TOKEN");
  EXPECT_EQ(s.Header("Host"), loopback_->endpoint());
  EXPECT_EQ(s.Header("Proxy-Authorization"), "<absent>");
  // Checks the scheme and the access ID at the very start of the value; the signature behind them
  // is not compared here.
  EXPECT_EQ(s.Header("Authorization").rfind("ZIB AKID:", 0), 0u);
}

TEST_F(PipelineTest, TheCrcOfTheBodyAndTheService) {
  // The server echoes the checksum that the request asks for, so each case chooses the service's
  // answer through an ordinary request header.
  Reply([](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Zib-Hash-Crc64ecma", req.get_header_value("X-Test-Crc"));
  });
  const std::string data(300000, 'q');
  std::uint64_t crc = *CRC64Update(0, data);
  struct Case {
    std::string header;
    std::uint64_t server;
    bool mismatch;
  };
  const Case cases[] = {
      {std::to_string(crc), crc, false},
      {"", 0, false},  // no header: nothing to compare
      {"12345", 12345, true},
      {"not-a-number", 0, true},
  };
  Bucket bucket = MakeBucket();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    base::StringSource body(data);
    DoResult result =
        bucket.Do("PUT", "obj", {}, {setHeader("X-Test-Crc", c.header)}, &body, nullptr);
    // Do succeeds even when the checksums differ. It records both, and the comparison is left to
    // checkCRC.
    ASSERT_TRUE(result.ok()) << result.error->message();
    EXPECT_EQ(result.response->ClientCRC, crc);
    EXPECT_EQ(result.response->ServerCRC, c.server);
    // The unreadable header leaves ServerCRC at 0, just as the empty one does, yet only the
    // unreadable one is a mismatch. A zero alone therefore does not mean there is nothing to
    // compare.
    base::Result<void> checked = checkCRC(*result.response, "DoPutObject");
    EXPECT_EQ(!checked, c.mismatch);
  }
}

// Each entry reads type:consumed/total. Type 1 opens the trace, 3 ends it once a reply has come,
// even a 403, and 4 ends it when there is none.
TEST_F(PipelineTest, ProgressEventsOfARequest) {
  Reply([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/bkt/denied") res.status = 403;
  });
  struct Case {
    std::string name, object;
    bool crc;
    std::vector<std::string> want;
  };
  // Bytes are counted only while the CRC is on. Without it there is no type 2 event, and the last
  // event still says 0 of 10 although the body was sent.
  const Case cases[] = {
      {"with CRC", "obj", true, {"1:0/10", "2:10/10", "3:10/10"}},
      {"without CRC", "obj", false, {"1:0/10", "3:0/10"}},
      {"an error reply completes", "denied", true, {"1:0/10", "2:10/10", "3:10/10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bucket bucket = MakeBucket({EnableCRC(c.crc)});
    Events events;
    base::StringSource body("0123456789");
    bucket.Do("PUT", c.object, {}, {}, &body, &events);
    EXPECT_EQ(events.Trace(), c.want);
  }

  // Nothing is expected to listen on port 1, so the connection is refused. New still gives a
  // client; the failure first appears in Do, without a response.
  base::Result<Client> refused = New("127.0.0.1:1", "AKID", "s3cr3t");
  Events events;
  base::StringSource body("0123456789");
  DoResult result = refused->Conn->Do("PUT", "bkt", "obj", {}, {}, &body, 0, &events);
  ASSERT_TRUE(result.error);
  EXPECT_FALSE(result.response);
  EXPECT_EQ(result.error->kind(), base::ErrorKind::kConnect);
  EXPECT_EQ(events.Trace(), (std::vector<std::string>{"1:0/10", "4:0/10"}));
}

// A body's MD5 has to be known before its headers go out, so the body is read ahead of sending.
// Both kinds of source must then deliver the same bytes and the same digest.
TEST_F(PipelineTest, Md5InMemoryOrThroughASpoolFileThatIsGoneAfterwards) {
  std::string spool_dir = ::testing::TempDir() + "zib-spool";
  std::filesystem::create_directories(spool_dir);
  // Points temporary files at a directory used for nothing else, so the emptiness check below
  // notices a leftover spool file.
  base::MapEnvironment env({{"TMPDIR", spool_dir}});
  base::ScopedEnvironment scoped(env);
  Reply([](const httplib::Request&, httplib::Response&) {});

  // A source that does not know its length.
  class Unsized : public base::ByteSource {
   public:
    explicit Unsized(std::string data) : inner_(std::move(data)) {}
    base::Result<std::size_t> Read(std::span<char> buffer) override { return inner_.Read(buffer); }

   private:
    base::StringSource inner_;
  };
  const std::string data = "spooled body";
  Bucket bucket = MakeBucket();
  bucket.Client.Config->IsEnableMD5 = true;
  for (bool sized : {true, false}) {
    SCOPED_TRACE(sized);
    // Reading uses a source up, so each round gets fresh ones.
    base::StringSource known(data);
    Unsized unknown(data);
    // The two pointer types have no common type of their own; casting one to the base lets the
    // other convert to it.
    base::ByteSource* body = sized ? static_cast<base::ByteSource*>(&known) : &unknown;
    DoResult result = bucket.Do("PUT", "obj", {}, {}, body, nullptr);
    ASSERT_TRUE(result.ok()) << result.error->message();
    Seen s = seen().back();
    EXPECT_EQ(s.body, data);
    EXPECT_EQ(s.Header("Content-MD5"), base::Base64Encode(*base::Md5(data)));
    // A known length is sent as such, while an unknown one makes the transfer chunked.
    EXPECT_EQ(s.Header("Transfer-Encoding"), sized ? "<absent>" : "chunked");
    EXPECT_TRUE(std::filesystem::is_empty(spool_dir));
  }
  base::StringSource body(data);
  // MD5 is still enabled here, but a value the caller supplies is sent as given, not replaced by
  // the computed one.
  ASSERT_TRUE(bucket.Do("PUT", "obj", {}, {ContentMD5("callers=")}, &body, nullptr).ok());
  EXPECT_EQ(seen().back().Header("Content-MD5"), "callers=");
}

// 300 KiB at 100 KiB/s should take 3 seconds. They are measured on the fake clock, which the
// limiter's waiting moves forward, with a tenth allowed either way.
TEST_F(PipelineTest, TheSpeedLimitHoldsTheBodyBack) {
  base::FakeClock clock;
  base::ScopedClock scoped(clock);
  Reply([](const httplib::Request&, httplib::Response&) {});
  Bucket bucket = MakeBucket();
  ASSERT_TRUE(bucket.Client.Config->LimitUploadSpeed(100));  // KiB/s
  base::StringSource body(std::string(300 * 1024, 'l'));
  auto start = clock.Steady();
  ASSERT_TRUE(bucket.Do("PUT", "obj", {}, {}, &body, nullptr).ok());
  EXPECT_EQ(seen().back().body.size(), 300u * 1024);
  EXPECT_NEAR(std::chrono::duration<double>(clock.Steady() - start).count(), 3.0, 0.3);
}

TEST_F(PipelineTest, AStalledServerFailsWithinTheInactivityTimeOut) {
  Reply([this](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
      // The first call, at offset 0, sends five bytes; the next comes at offset 5 and blocks on
      // the gate, leaving the body unfinished.
      if (offset == 0) return sink.write("first", 5);
      stall_.Wait();
      sink.done();
      return true;
    });
  });
  Bucket bucket = MakeBucket();
  bucket.Client.Config->HTTPTimeout.ReadWriteTimeout = std::chrono::milliseconds(300);
  // The time-out was changed after the client was made, so init runs again for the connection to
  // take it up.
  ASSERT_TRUE(bucket.Client.Conn->init(bucket.Client.Config, bucket.Client.Conn->url, nullptr));
  // Succeeds because the reply's headers arrive; the stall only shows while the body is being
  // read.
  DoResult result = bucket.Do("GET", "obj", {}, {}, nullptr, nullptr);
  ASSERT_TRUE(result.ok()) << result.error->message();
  std::vector<char> buffer(100);
  EXPECT_EQ(*result.response->Read(buffer), 5u);
  // Measured on the real clock, since the wait is on a real socket.
  auto start = std::chrono::steady_clock::now();
  base::Result<std::size_t> stalled = result.response->Read(buffer);
  auto took = std::chrono::steady_clock::now() - start;
  // Opened before the assertions, so that a failing one cannot return from the test with the
  // handler still waiting.
  stall_.Open();
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind(), base::ErrorKind::kTimeout);
  EXPECT_GE(took, std::chrono::milliseconds(300));
  // Ended by the time-out set here, not by the minute-long default.
  EXPECT_LT(took, std::chrono::seconds(30));
}

// The target is filled from any reply that arrives, whatever its status.
TEST_F(PipelineTest, TheResponseHeaderTargetIsFilledAlsoForAnErrorReply) {
  Reply([](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_header("X-Zib-Request-Id", "rid-9");
  });
  Header received;
  DoResult result =
      MakeBucket().Do("HEAD", "obj", {}, {GetResponseHeader(&received)}, nullptr, nullptr);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(HeaderGet(received, "X-Zib-Request-Id"), "rid-9");

  // Filled beforehand to show that a request without a reply neither clears nor overwrites the
  // caller's headers.
  Header untouched = {{"Kept", {"1"}}};
  base::Result<Client> refused = New("127.0.0.1:1", "AKID", "s3cr3t");
  refused->Do("GET", "bkt", {}, {}, nullptr, {GetResponseHeader(&untouched)});
  EXPECT_EQ(HeaderGet(untouched, "Kept"), "1");
}

// The name is checked in two places: when a Bucket is made, and again in the client's own Do,
// which takes a bucket name directly. The name ab has 2 characters, one short of the minimum.
TEST_F(PipelineTest, BucketNamesAreCheckedBeforeAnythingIsSent) {
  Client client = MakeClient();
  base::Result<Bucket> bucket = client.Bucket("My-Bucket");
  ASSERT_FALSE(bucket);
  EXPECT_EQ(bucket.error().message(),
            "bucket name My-Bucket can only include lowercase letters, numbers, and -");
  DoResult result = client.Do("GET", "ab", {}, {}, nullptr, {});
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->message(), "bucket name ab len is between [3-63],now is 2");
  EXPECT_TRUE(seen().empty());
}

TEST_F(PipelineTest, TheLogMasksCredentials) {
  Reply([](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Zib-Request-Id", "r");
  });
  // Shared with the client, so the test can still read the entries after the request.
  auto logger = std::make_shared<CapturingLogger>();
  Bucket bucket = MakeBucket({SecurityToken("TOKEN"), SetLogLevel(LogDebug), SetLogger(logger)});
  ASSERT_TRUE(bucket.Do("GET", "a b", {{"uploads", std::nullopt}}, {}, nullptr, nullptr).ok());
  std::vector<std::string> entries = logger->entries();
  // Must stop the test on a wrong count, because the entries are indexed below.
  ASSERT_EQ(entries.size(), 3u);  // the string to sign, the request, the response
  // No entry may contain the raw token or the start of the Authorization value, the string to sign
  // included.
  for (const std::string& entry : entries) {
    EXPECT_EQ(entry.find("TOKEN"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("ZIB AKID"), std::string::npos) << entry;
  }
  EXPECT_NE(entries[1].find("]Method:GET\tHost:" + loopback_->endpoint() +
                            "\tPath:/bkt/a b\tQuery:uploads\tHeader info:"),
            std::string::npos)
      << entries[1];
  EXPECT_NE(entries[1].find("\tAuthorization:******"), std::string::npos) << entries[1];
  EXPECT_NE(entries[1].find("\tX-Zib-Security-Token:******"), std::string::npos) << entries[1];
  EXPECT_NE(entries[2].find("]StatusCode:200\tHeader info:"), std::string::npos) << entries[2];
  // One identity for the three entries of one request.
  std::string id = entries[1].substr(entries[1].find("[Req:") + 5);
  id = id.substr(0, id.find(']'));
  EXPECT_NE(entries[0].find("[Req:" + id + "]signStr:"), std::string::npos);
  EXPECT_NE(entries[2].find("[Resp:" + id + "]"), std::string::npos);
}

}  // namespace
}  // namespace zib
