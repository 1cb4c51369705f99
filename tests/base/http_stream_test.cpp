/*
 * Runs the streaming transport against a real HTTP server on the loopback and checks both
 * directions of a body, connection reuse, time-outs, proxying and TLS. The fixture's routes either
 * describe the request they saw, so that a test can read it from the reply, or hold the reply back
 * at a gate. Large bodies follow a pattern computed from the position, which lets both ends check
 * them without keeping a copy. Handlers run on server threads, so what they share with a test goes
 * through a mutex, an atomic or a gate. A test opens a stream, looks at its head and then reads to
 * the end, since a connection can be reused only after its body was read.
 */
#include "base/http_stream.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "fakes/loopback/identity.h"
#include "fakes/loopback/loopback.h"
#include "wait_until.h"

namespace base {
namespace {

using fakes::loopback::Loopback;
using fakes::loopback::RawServer;
using std::chrono::milliseconds;

// The byte expected at position i, repeating every 251 bytes: position 0 gives 0, position 36
// gives 252 % 251 = 1. As 251 divides no power of two, a block of such a size that is lost or
// repeated shifts the pattern and shows.
char PatternByte(std::int64_t i) { return static_cast<char>((i * 7) % 251); }

// Delivers `total` pattern bytes without holding them, failing after
// `fail_after` bytes when that is not negative.
class PatternSource : public ByteSource {
 public:
  // A negative fail_after means the source never fails.
  explicit PatternSource(std::int64_t total, std::int64_t fail_after = -1)
      : total_(total), fail_after_(fail_after) {}
  Result<std::size_t> Read(std::span<char> buffer) override {
    // Checked before a read, not within one, so the source may deliver past fail_after by part of
    // a buffer. With a limit of 1 MiB and buffers of 64 KiB, 16 reads succeed and the next fails.
    if (fail_after_ >= 0 && at_ >= fail_after_) return Fail(ErrorKind::kIo, "disk gone");
    // Clipped to what is left, so the end shows as a read of 0 bytes: a total of 5 read into a
    // 4096-byte buffer gives 5, then 0.
    std::size_t n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), total_ - at_));
    for (std::size_t i = 0; i < n; ++i) buffer[i] = PatternByte(at_ + static_cast<std::int64_t>(i));
    at_ += static_cast<std::int64_t>(n);
    return n;
  }

 private:
  std::int64_t total_, fail_after_, at_ = 0;
};

// What the server saw of the last upload.
struct Upload {
  // Guards the fields below, which a server thread writes and the test thread reads.
  std::mutex mu;
  std::int64_t bytes = 0;
  bool intact = true;
  std::string length, encoding, expect, target;
};

// Owns the server and its routes. Each test gets a fresh fixture, so gates start unopened and no
// upload is left from another test.
class StreamTest : public ::testing::Test {
 protected:
  StreamTest() {
    // Reuse tests tell connections apart by port, so the server must not end one itself after a
    // small number of requests.
    server_.set_keep_alive_max_count(1000);
    server_.set_tcp_nodelay(true);
    server_.Put("/sink", [this](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& content) {
      std::int64_t at = 0;
      bool intact = true;
      // Called once for each block that arrives; at carries the position across blocks, so the
      // pattern is checked over the whole body.
      content([&](const char* data, size_t n) {
        for (size_t i = 0; i < n; ++i) intact = intact && data[i] == PatternByte(at + i);
        at += static_cast<std::int64_t>(n);
        return true;
      });
      // Taken only after the body is in, and before the reply is sent: a client that has read
      // "stored" finds the fields complete.
      std::lock_guard lock(upload_.mu);
      upload_.bytes = at;
      upload_.intact = intact;
      // An absent header reads as an empty string, which is what the upload cases expect for a
      // header that must not be sent.
      upload_.length = req.get_header_value("Content-Length");
      upload_.encoding = req.get_header_value("Transfer-Encoding");
      upload_.expect = req.get_header_value("Expect");
      res.set_content("stored", "text/plain");
    });
    server_.Get("/big", [](const httplib::Request& req, httplib::Response& res) {
      auto size = static_cast<size_t>(std::stoll(req.get_param_value("n")));
      // The server calls the provider again until size bytes are out, with the new offset and the
      // length still due. For n=100000 the first call writes 65536 bytes and the second the
      // remaining 34464, so memory stays at one chunk.
      res.set_content_provider(size, "application/octet-stream",
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 std::string chunk(std::min<size_t>(length, 65536), '\0');
                                 for (size_t i = 0; i < chunk.size(); ++i) {
                                   chunk[i] = PatternByte(static_cast<std::int64_t>(offset + i));
                                 }
                                 return sink.write(chunk.data(), chunk.size());
                               });
    });
    server_.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
      // The client's port names the connection: the same answer twice means that the connection
      // was reused.
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    server_.Get("/addr", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.remote_addr, "text/plain");
    });
    // A client that talks to a proxy puts the whole URL in the request line, so this route matches
    // only requests sent in that form.
    server_.Get(R"(http://objects\.example\.test:8080/addr)",
                [](const httplib::Request&, httplib::Response& res) {
                  res.set_content("through the proxy", "text/plain");
                });
    server_.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://elsewhere.example.test/");
    });
    server_.Get("/stall-head", [this](const httplib::Request&, httplib::Response& res) {
      // Blocks before anything of the reply is sent, so the client waits for the head until the
      // fixture is torn down.
      stall_.Wait();
      res.set_content("late", "text/plain");
    });
    server_.Get("/stall-body", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain",
                                       [this](size_t offset, httplib::DataSink& sink) {
                                         // The first call, at offset 0, sends the head's first
                                         // 1000 body bytes; the next comes with offset 1000 and
                                         // blocks, leaving a body that has begun but does not end.
                                         if (offset > 0) {
                                           stall_.Wait();
                                           sink.done();
                                           return true;
                                         }
                                         return sink.write(std::string(1000, 'a').data(), 1000);
                                       });
    });
    server_.Get("/pieces", [this](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Kind", "events");
      res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
        for (int i = 0; i < 3; ++i) {
          std::string piece = "piece" + std::to_string(i) + "\n";
          if (!sink.write(piece.data(), piece.size())) return false;
          // The rest only once the first piece was read: it came alone.
          if (i == 0) first_piece_read_.Wait();
        }
        sink.done();
        return true;
      });
    });
    server_.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
        while (sink.write("x\n", 2)) std::this_thread::sleep_for(milliseconds(1));
        // A failed write is the sign that the client closed the connection; the test waits for
        // this flag.
        endless_gone_ = true;
        return false;
      });
    });
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such thing", "text/plain");
    });
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
      // Tells a missing length from a length of 0, which the tests on methods need to keep apart.
      std::string length =
          req.has_header("Content-Length") ? req.get_header_value("Content-Length") : "<absent>";
      res.set_content(req.method + " " + length, "text/plain");
    };
    server_.Post("/m", echo);
    server_.Delete("/m", echo);
    server_.Patch("/m", echo);
    // Comes last, so that the routes are in place before requests can arrive.
    loopback_ = std::make_unique<Loopback>(server_);
  }
  ~StreamTest() override {
    // The gates open before the server goes down: a handler still waiting at one would otherwise
    // never return, and stopping the server could hang.
    stall_.Open();
    first_piece_read_.Open();
    loopback_.reset();
  }

  std::string Url(const std::string& path) { return loopback_->url(path); }

  // Sends a body-less request and reads the whole reply.
  static Result<std::string> Fetch(StreamTransport& transport, const std::string& url,
                                   const std::string& method = "GET") {
    // The status is not looked at, so an error page comes back as an ordinary body. Reading to the
    // end also lets the connection return to the pool.
    StreamRequest request;
    request.method = method;
    request.url = url;
    Result<std::unique_ptr<HttpStream>> stream = transport.Open(request);
    if (!stream) return Fail(stream.error());
    return ReadAll(**stream);
  }

  httplib::Server server_;
  Upload upload_;
  fakes::loopback::Gate stall_;
  fakes::loopback::Gate first_piece_read_;
  std::atomic<bool> endless_gone_{false};
  std::unique_ptr<Loopback> loopback_;
};

TEST_F(StreamTest, UploadsFromASourceWithItsLengthOrInChunks) {
  struct Case {
    std::string name;
    std::int64_t source_bytes, declared, want_bytes;
    std::string want_length, want_encoding;
  };
  // A declared length of -1 stands for unknown and must give a chunked upload without
  // Content-Length. In the third case the source holds 1000 bytes but 10 are declared, so just 10
  // may go out; more would be taken for the next request.
  const Case cases[] = {
      {"known length", 64 << 20, 64 << 20, 64 << 20, std::to_string(64 << 20), ""},
      {"unknown length", 3 << 20, -1, 3 << 20, "", "chunked"},
      {"cut at the declared length", 1000, 10, 10, "10", ""},
      {"empty", 0, 0, 0, "0", ""},
  };
  std::unique_ptr<StreamTransport> transport = NewStreamTransport({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatternSource source(c.source_bytes);
    StreamRequest request;
    request.method = "PUT";
    request.url = Url("/sink");
    request.body = &source;
    request.body_length = c.declared;
    Result<std::unique_ptr<HttpStream>> stream = transport->Open(request);
    ASSERT_TRUE(stream) << stream.error().message();
    EXPECT_EQ((*stream)->head().status, 200);
    EXPECT_EQ(*ReadAll(**stream), "stored");
    // Held to the end of this round only; the handler of the next upload needs the same lock.
    std::lock_guard lock(upload_.mu);
    EXPECT_EQ(upload_.bytes, c.want_bytes);
    EXPECT_TRUE(upload_.intact);
    EXPECT_EQ(upload_.length, c.want_length);
    EXPECT_EQ(upload_.encoding, c.want_encoding);
    // Even the 64 MiB upload must not ask for "100 Continue" first, which could delay the body
    // while waiting for the server.
    EXPECT_EQ(upload_.expect, "");
  }
}

TEST_F(StreamTest, ASourceFailureEndsTheRequestWithItsError) {
  // Fails after 1 of the 64 MiB promised, when the request is already under way. The source's own
  // kind and message must come back unchanged, not a connection error caused by the broken upload.
  PatternSource source(64 << 20, 1 << 20);
  StreamRequest request;
  request.method = "PUT";
  request.url = Url("/sink");
  request.body = &source;
  request.body_length = 64 << 20;
  Result<std::unique_ptr<HttpStream>> stream = NewStreamTransport({})->Open(request);
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().kind(), ErrorKind::kIo);
  EXPECT_EQ(stream.error().message(), "disk gone");
}

TEST_F(StreamTest, TheBodyIsPulledInPiecesAsItArrives) {
  const std::int64_t size = 64 << 20;
  // Readers smaller and larger than what the transport takes from the socket at once.
  for (std::size_t reader_size : {std::size_t{4096}, std::size_t{100000}, std::size_t{1} << 20}) {
    StreamRequest request;
    request.url = Url("/big?n=" + std::to_string(size));
    // The transport is a temporary that is gone after this statement, so an open stream has to
    // keep working without it.
    Result<std::unique_ptr<HttpStream>> stream = NewStreamTransport({})->Open(request);
    ASSERT_TRUE(stream) << stream.error().message();
    EXPECT_EQ((*stream)->head().status, 200);
    // Asked for in lower case: header lookup must not depend on case.
    EXPECT_EQ((*stream)->head().Header("content-length"), std::to_string(size));
    std::vector<char> buffer(reader_size);
    std::int64_t at = 0;
    bool intact = true;
    while (true) {
      Result<std::size_t> n = (*stream)->Read(buffer);
      ASSERT_TRUE(n) << n.error().message();
      // A read may fill less than the buffer; only 0 means the end of the body.
      if (*n == 0) break;
      for (std::size_t i = 0; i < *n; ++i) intact = intact && buffer[i] == PatternByte(at + i);
      at += static_cast<std::int64_t>(*n);
    }
    EXPECT_EQ(at, size) << reader_size;
    EXPECT_TRUE(intact) << reader_size;
  }
}

TEST_F(StreamTest, AChunkedReplyArrivesPieceByPieceAndMayBeLeftEarly) {
  std::unique_ptr<StreamTransport> transport = NewStreamTransport({});
  StreamRequest request;
  request.url = Url("/pieces");
  Result<std::unique_ptr<HttpStream>> pieces = transport->Open(request);
  ASSERT_TRUE(pieces) << pieces.error().message();
  EXPECT_EQ((*pieces)->head().status, 200);
  EXPECT_EQ((*pieces)->head().Header("X-Kind"), "events");
  std::vector<char> buffer(4096);
  std::string body;
  int reads = 0;
  while (true) {
    Result<std::size_t> n = (*pieces)->Read(buffer);
    ASSERT_TRUE(n) << n.error().message();
    if (*n == 0) break;
    body.append(buffer.data(), *n);
    // Lets the server go on to the second piece. A transport that waited to fill the buffer would
    // never get here, as the server sends nothing more until the gate opens.
    if (++reads == 1) first_piece_read_.Open();
  }
  EXPECT_EQ(body, "piece0\npiece1\npiece2\n");
  EXPECT_GE(reads, 2);

  request.url = Url("/endless");
  Result<std::unique_ptr<HttpStream>> endless = transport->Open(request);
  ASSERT_TRUE(endless) << endless.error().message();
  // The body has no end, so the stream is closed after three reads. Closing must drop the
  // connection rather than drain it, or the server's writes would go on succeeding.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE((*endless)->Read(buffer));
  (*endless)->Close();
  EXPECT_TRUE(WaitUntil([this] { return endless_gone_.load(); }));

  request.url = Url("/missing");
  Result<std::unique_ptr<HttpStream>> missing = transport->Open(request);
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_EQ((*missing)->head().status, 404);
  EXPECT_EQ(*ReadAll(**missing), "no such thing");
}

TEST_F(StreamTest, MethodsWithAndWithoutABody) {
  struct Case {
    std::string method, want;
  };
  // Without a body, POST and PATCH still announce a length of 0, while DELETE sends no length at
  // all.
  const Case cases[] = {{"POST", "POST 0"}, {"PATCH", "PATCH 0"}, {"DELETE", "DELETE <absent>"}};
  std::unique_ptr<StreamTransport> transport = NewStreamTransport({});
  for (const Case& c : cases) {
    Result<std::string> body = Fetch(*transport, Url("/m"), c.method);
    ASSERT_TRUE(body) << body.error().message();
    EXPECT_EQ(*body, c.want);
  }
  for (std::string method : {"POST", "PATCH", "DELETE"}) {
    PatternSource source(5);
    StreamRequest request;
    request.method = method;
    request.url = Url("/m");
    request.body = &source;
    request.body_length = 5;
    Result<std::unique_ptr<HttpStream>> stream = transport->Open(request);
    ASSERT_TRUE(stream) << stream.error().message();
    EXPECT_EQ(*ReadAll(**stream), method + " 5");  // a body keeps its method
  }
  StreamRequest head;
  head.method = "HEAD";
  head.url = Url("/big?n=5000");
  Result<std::unique_ptr<HttpStream>> stream = transport->Open(head);
  ASSERT_TRUE(stream) << stream.error().message();
  // The head announces 5000 bytes that never follow a HEAD request; reading must end at once
  // instead of waiting for them.
  EXPECT_EQ((*stream)->head().Header("Content-Length"), "5000");
  EXPECT_EQ(*ReadAll(**stream), "");
}

TEST_F(StreamTest, AConnectionReturnsToThePoolOnlyWhenItsBodyWasRead) {
  std::unique_ptr<StreamTransport> transport = NewStreamTransport({});
  std::string first = *Fetch(*transport, Url("/port"));
  // The first body was read to its end, so the second request goes out from the same port.
  EXPECT_EQ(*Fetch(*transport, Url("/port")), first);

  StreamRequest big;
  big.url = Url("/big?n=" + std::to_string(32 << 20));
  // The stream is destroyed at the end of this statement with up to 32 MiB still to come. Those
  // bytes would be taken for the next reply, so the connection cannot be reused and the next
  // request needs a new port.
  ASSERT_TRUE(transport->Open(big));  // closed unread
  EXPECT_NE(*Fetch(*transport, Url("/port")), first);
}

TEST_F(StreamTest, IdleConnectionsPerPeerAreLimited) {
  for (int limit : {1, 2}) {
    SCOPED_TRACE(limit);
    ConnectionSettings settings;
    settings.max_idle_conns_per_host = limit;
    std::unique_ptr<StreamTransport> transport = NewStreamTransport(settings);
    // Keeps two streams open together, which forces two connections, then reads both to the end so
    // that both are offered to the pool. Returns the port of each.
    auto both_at_once = [&] {
      StreamRequest request;
      request.url = Url("/port");
      std::unique_ptr<HttpStream> a = *transport->Open(request);
      std::unique_ptr<HttpStream> b = *transport->Open(request);
      return std::vector<std::string>{*ReadAll(*a), *ReadAll(*b)};
    };
    std::vector<std::string> before = both_at_once();
    std::vector<std::string> after = both_at_once();
    int reused = 0;
    // Counts second-round ports already seen in the first. With a limit of 1, ports {p, q} are
    // followed by one of them and a new one, giving 1; with 2 both return.
    for (const std::string& port : after) reused += std::count(before.begin(), before.end(), port);
    EXPECT_EQ(reused, limit);
  }
}

TEST_F(StreamTest, AnIdleConnectionIsClosedAfterTheIdleTimeOut) {
  // Idle time is measured on this clock, so the test moves it by hand instead of sleeping. It is
  // declared before the transport and so outlives it.
  FakeClock clock;
  ScopedClock scoped(clock);
  ConnectionSettings settings;
  settings.idle_conn_timeout = std::chrono::seconds(50);
  std::unique_ptr<StreamTransport> transport = NewStreamTransport(settings);
  std::string first = *Fetch(*transport, Url("/port"));
  clock.Advance(std::chrono::seconds(49));
  EXPECT_EQ(*Fetch(*transport, Url("/port")), first);
  // The fetch at 49 seconds used the connection again, so idle time starts over there. Exactly 50
  // seconds later it must be gone: reaching the limit is enough.
  clock.Advance(std::chrono::seconds(50));
  EXPECT_NE(*Fetch(*transport, Url("/port")), first);
}

TEST_F(StreamTest, StallsEndWithinTheirTimeOuts) {
  RawServer silent(RawServer::kSilent);
  RawServer refusing(RawServer::kRefuse);
  struct Case {
    std::string name, url;
    std::int64_t upload;
    ErrorKind want;
    std::string want_text;
  };
  // Each wanted text starts with the quote that closes the URL in the message, so the cause has to
  // follow the URL. The 64 MiB upload is far more than socket buffers hold, so sending stalls when
  // the peer does not read.
  const Case cases[] = {
      {"no answer", Url("/stall-head?Signature=secret"), 0, ErrorKind::kTimeout,
       "\": timeout awaiting response headers"},
      {"upload not read", silent.url() + "?Signature=secret", 64 << 20, ErrorKind::kTimeout,
       "\": i/o timeout"},
      {"refused", refusing.url() + "?Signature=secret", 0, ErrorKind::kConnect, "\": "},
  };
  ConnectionSettings settings;
  // Shorter than the header time-out on purpose of the first case: waiting for the head must end
  // with the header message, not be cut off at 200 ms as an i/o time-out.
  settings.io_timeout = milliseconds(200);
  settings.header_timeout = milliseconds(300);
  std::unique_ptr<StreamTransport> transport = NewStreamTransport(settings);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatternSource source(c.upload);
    StreamRequest request;
    request.method = c.upload > 0 ? "PUT" : "GET";
    request.url = c.url;
    if (c.upload > 0) {
      request.body = &source;
      request.body_length = c.upload;
    }
    auto start = std::chrono::steady_clock::now();
    Result<std::unique_ptr<HttpStream>> stream = transport->Open(request);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().kind(), c.want) << stream.error().message();
    EXPECT_NE(stream.error().message().find(c.want_text), std::string::npos)
        << stream.error().message();
    // The query may carry a signature, so its value must stay out of the error text.
    EXPECT_EQ(stream.error().message().find("secret"), std::string::npos);
    // Ended by the time-outs set here, not by the minute-long defaults.
    EXPECT_LT(took, std::chrono::seconds(30));
  }
}

TEST_F(StreamTest, ABodyThatStallsFailsTheReadWithinItsTimeOuts) {
  ConnectionSettings settings;
  settings.io_timeout = milliseconds(200);
  StreamRequest request;
  request.url = Url("/stall-body");
  Result<std::unique_ptr<HttpStream>> stream = NewStreamTransport(settings)->Open(request);
  ASSERT_TRUE(stream) << stream.error().message();
  std::vector<char> buffer(4096);
  Result<std::size_t> first = (*stream)->Read(buffer);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 1000u);
  auto start = std::chrono::steady_clock::now();
  Result<std::size_t> stalled = (*stream)->Read(buffer);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().kind(), ErrorKind::kTimeout);
  EXPECT_NE(stalled.error().message().find("i/o timeout"), std::string::npos);
  // The read has to wait out the whole i/o time-out, not fail as soon as no data is ready.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(200));

  StreamRequest limited = request;
  limited.url = Url("/stall-body?Signature=secret");
  // With default settings the i/o time-out is far longer, so it is the request's own limit that
  // ends the second read. It therefore covers the body too, not just the time until the head.
  limited.timeout = milliseconds(300);
  stream = NewStreamTransport({})->Open(limited);
  ASSERT_TRUE(stream) << stream.error().message();
  ASSERT_TRUE((*stream)->Read(buffer));
  Result<std::size_t> expired = (*stream)->Read(buffer);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().kind(), ErrorKind::kTimeout) << expired.error().message();
  EXPECT_EQ(expired.error().message().find("secret"), std::string::npos);
}

TEST_F(StreamTest, ARedirectIsReturnedNotFollowed) {
  StreamRequest request;
  request.url = Url("/redirect");
  Result<std::unique_ptr<HttpStream>> stream = NewStreamTransport({})->Open(request);
  ASSERT_TRUE(stream) << stream.error().message();
  // The target's name lies under the reserved "test" domain and does not resolve, so following the
  // redirect would fail rather than give a 302.
  EXPECT_EQ((*stream)->head().status, 302);
  EXPECT_EQ((*stream)->head().Header("Location"), "http://elsewhere.example.test/");
}

TEST_F(StreamTest, AProxyOnlyFromTheSettings) {
  ::setenv("http_proxy", "http://127.0.0.1:1", 1);
  // Nothing is expected to listen on port 1, so this succeeds only if the environment is ignored.
  // The variable is removed before the assertion, which would leave the test early on failure and
  // pass it on to later tests.
  Result<std::string> direct = Fetch(*NewStreamTransport({}), Url("/addr"));
  ::unsetenv("http_proxy");
  ASSERT_TRUE(direct) << direct.error().message();

  ConnectionSettings settings;
  // The test server plays the proxy. The host in the URL need not resolve, because the client
  // connects to the proxy and leaves the name to it.
  settings.proxy = "http://127.0.0.1:" + std::to_string(loopback_->port());
  Result<std::string> proxied =
      Fetch(*NewStreamTransport(settings), "http://objects.example.test:8080/addr");
  ASSERT_TRUE(proxied) << proxied.error().message();
  EXPECT_EQ(*proxied, "through the proxy");
}

TEST_F(StreamTest, NewConnectionsBindTheLocalAddress) {
  ConnectionSettings settings;
  settings.local_address = "127.0.0.2";
  Result<std::string> seen = Fetch(*NewStreamTransport(settings), Url("/addr"));
  ASSERT_TRUE(seen) << seen.error().message();
  EXPECT_EQ(*seen, "127.0.0.2");
}

TEST_F(StreamTest, ManyThreadsShareOneTransport) {
  std::unique_ptr<StreamTransport> transport = NewStreamTransport({});
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        Result<std::string> body = Fetch(*transport, Url("/big?n=100000"));
        // Threads only count successes, and the test asserts after joining them. Size and last
        // byte together catch a body that was cut short or mixed with another: position 99999 must
        // hold 699993 % 251 = 205.
        if (body && body->size() == 100000 && (*body)[99999] == PatternByte(99999)) ++good;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // 8 threads with 20 fetches each.
  EXPECT_EQ(good.load(), 160);
}

TEST(StreamTlsTest, CertificatesAreVerified) {
  fakes::loopback::ServerIdentity identity;
  httplib::SSLServer server(identity.cert, identity.key);
  ASSERT_TRUE(server.is_valid());
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  Loopback loopback(server);
  // The same server both times: its certificate is refused with verification on and accepted with
  // it off, so the setting alone decides.
  for (bool verify : {true, false}) {
    ConnectionSettings settings;
    settings.verify_tls = verify;
    StreamRequest request;
    request.url = loopback.url("/", "https");
    Result<std::unique_ptr<HttpStream>> stream = NewStreamTransport(settings)->Open(request);
    if (verify) {
      ASSERT_FALSE(stream);
      EXPECT_EQ(stream.error().kind(), ErrorKind::kTls) << stream.error().message();
    } else {
      ASSERT_TRUE(stream) << stream.error().message();
      EXPECT_EQ(*ReadAll(**stream), "secure");
    }
  }
}

}  // namespace
}  // namespace base
