// The HTTP/1.1 side of the fake object storage, on bare sockets: one thread
// per connection, request and reply bodies streamed, persistent connections,
// and the control over a connection that the service's semantics and the
// faults need (ranges answered by the handler alone, a connection dropped in
// the middle of a body, a reply that never comes). A general-purpose server
// library decides too much of this itself.
//
// Serve runs on one thread; Stop may be called from any other.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fakes/zib/server.h"

namespace fakes::zib {

struct HttpHead {
  std::string method;
  std::string target;  // as sent: path and query
  std::vector<Header> headers;

  // The first header of that name, compared without case; "" when absent.
  std::string Value(std::string_view name) const;
};

// One request on a connection and its reply.
class Exchange {
 public:
  Exchange(int fd, std::string& buffer, const HttpHead& head);

  const HttpHead& head() const { return head_; }
  // The next bytes of the request body; 0 at its end, nullopt when the
  // connection broke or the body's framing is wrong.
  std::optional<std::size_t> Read(char* out, std::size_t n);
  // Closes the connection at once, without a reply.
  void Drop();
  // The status line and headers, with "Content-Length: length" added
  // (unless a HEAD reply names its own); for HEAD no body follows.
  bool Reply(int status, const std::vector<Header>& headers, std::int64_t length);
  bool Write(std::string_view data);

  bool dropped() const { return dropped_; }
  bool replied() const { return replied_; }
  // Whether the connection can carry the next request.
  bool reusable() const;
  // Reads what is left of the request body.
  bool Drain();

 private:
  bool Fill();  // more bytes into the buffer; false at the end of the connection
  std::optional<std::size_t> ReadChunked(char* out, std::size_t n);

  int fd_;
  std::string& buffer_;  // bytes received beyond what was consumed
  const HttpHead& head_;
  bool chunked_ = false;
  std::int64_t left_ = 0;  // of the body, or of the current chunk
  bool body_done_ = false;
  bool broken_ = false;
  bool dropped_ = false;
  bool replied_ = false;
  std::int64_t reply_left_ = 0;
};

class HttpServer {
 public:
  using Handler = std::function<void(Exchange&)>;
  explicit HttpServer(Handler handler) : handler_(std::move(handler)) {}
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The bound port (port 0 picks a free one), or -1.
  int Bind(const std::string& host, int port);
  // Accepts connections until Stop.
  void Serve();
  // Closes the listener and every connection, and waits for their threads.
  void Stop();

 private:
  struct Connection {
    int fd;
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void Run(Connection& connection);
  void Reap();

  Handler handler_;
  int listen_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::list<Connection> connections_;
};

// The reason phrase of a status the fake answers with.
std::string ReasonPhrase(int status);

}  // namespace fakes::zib
