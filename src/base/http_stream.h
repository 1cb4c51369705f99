// The HTTP transport for large transfers: the request body is read from a
// source while it is sent, and the response body is pulled by the caller as it
// arrives, so neither is ever held whole in memory. It is the same libcurl
// transport as base/http.h, with what long transfers over many connections
// need: connection settings fixed per transport, a pool of idle connections
// per peer with limits and an idle time-out, and deadlines on every read and
// write instead of one on the whole exchange.
//
// As in base/http.h, headers go out exactly as given, no redirect is followed,
// proxy variables of the environment are never read, failures come back as
// kConnect, kTimeout, kTls or kNetwork with texts that leave out the query, and
// a header holding CR, LF or NUL is refused before anything is sent.
//
// A StreamTransport is safe to use from many threads at once; each exchange
// takes a pooled connection of its own and gives it back when its response is
// closed, so a worker that sends one request after another to the same peer
// keeps its connection. An HttpStream belongs to one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "base/error.h"
#include "base/http.h"

namespace base {

// Fixed for the transport's lifetime. A zero duration or count means no limit.
struct ConnectionSettings {
  // Setting up a connection, the TLS handshake included.
  std::chrono::milliseconds connect_timeout{30000};
  // Each read or write on a connection must move bytes within this time.
  std::chrono::milliseconds io_timeout{60000};
  // From the request's last byte to the response head's last byte.
  std::chrono::milliseconds header_timeout{60000};
  // Idle connections kept in all and per peer (scheme, host and port).
  int max_idle_conns = 100;
  int max_idle_conns_per_host = 100;
  // An idle connection is closed once it has been idle this long.
  std::chrono::milliseconds idle_conn_timeout{50000};
  // The local IP address new connections are bound to; "" lets the system choose.
  std::string local_address;
  // Proxy URL ("http://user:password@host:port"); "" sends directly.
  std::string proxy;
  bool verify_tls = true;
  TlsMaterial tls;
};

struct StreamRequest {
  std::string method = "GET";
  std::string url;  // absolute: scheme, host, optional port, path and query
  std::vector<HttpHeader> headers;
  // The body, read while the request is sent; not owned. nullptr: no body
  // (POST, PUT and PATCH then declare a length of 0).
  ByteSource* body = nullptr;
  // The body's length; below 0 it is sent in chunks. At most this many bytes
  // are read from the body.
  std::int64_t body_length = -1;
  // Limit on the whole exchange, the body's reading included; 0: none.
  std::chrono::milliseconds timeout{0};
};

// A response whose head has arrived; reading it reads the body as it comes.
class HttpStream : public ByteSource {
 public:
  // Status, reason and headers; its body member stays empty.
  virtual const HttpResponse& head() const = 0;
  // Ends the exchange. A body not read to its end closes the connection
  // instead of returning it to the pool. Destroying the stream closes it.
  virtual void Close() = 0;
};

class StreamTransport {
 public:
  virtual ~StreamTransport() = default;
  // Sends the request, reading its body as the connection takes it, and
  // returns once the response head has arrived.
  virtual Result<std::unique_ptr<HttpStream>> Open(const StreamRequest& request) = 0;
};

std::unique_ptr<StreamTransport> NewStreamTransport(const ConnectionSettings& settings);

}  // namespace base
