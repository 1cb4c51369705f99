/*
 * Serves HTTP/1.1 over plain sockets with one thread per connection. Serve accepts and starts Run,
 * which reads a head, wraps it in an Exchange, calls the handler, drains the rest of the body and
 * goes round again while the connection is reusable. ReadHead and Exchange share one buffer per
 * connection, so bytes that arrive early are kept for the next reader. mu_ guards the connection
 * list and the descriptors in it. Bind has to succeed before Serve is called.
 */
#include "fakes/zib/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace fakes::zib {
namespace {

// Limits a request head and also the search for a line end in a chunked body, so a peer that never
// sends one can't grow the buffer without bound.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kReadSize = 1 << 20;

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an
    // error return instead of a SIGPIPE.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one request head from the connection; nullopt at its end or on a
// malformed head.
std::optional<HttpHead> ReadHead(int fd, std::string& buffer) {
  size_t end;
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHead) return std::nullopt;
    char chunk[16 * 1024];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  std::string_view text(buffer.data(), end);
  HttpHead head;
  size_t line_end = text.find("\r\n");
  std::string_view request_line = text.substr(0, line_end);
  // The target runs from the first blank to the last, so "GET /a b HTTP/1.1" yields "/a b". A line
  // with a single blank makes both positions equal and is refused.
  size_t first = request_line.find(' ');
  size_t second = request_line.rfind(' ');
  if (first == std::string_view::npos || second == first) return std::nullopt;
  head.method = request_line.substr(0, first);
  head.target = request_line.substr(first + 1, second - first - 1);
  while (line_end != std::string_view::npos) {
    size_t next = text.find("\r\n", line_end + 2);
    // On the last line next is npos; the count is then huge and substr cuts it to what is left.
    std::string_view line = text.substr(line_end + 2, next - line_end - 2);
    line_end = next;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    head.headers.push_back(
        {std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1)))});
  }
  // text points into buffer, so the erase waits until parsing is over. Bytes behind the blank line
  // stay: they are the body or the next request.
  buffer.erase(0, end + 4);
  return head;
}

}  // namespace

std::string HttpHead::Value(std::string_view name) const {
  for (const Header& h : headers) {
    if (SameName(h.name, name)) return h.value;
  }
  return "";
}

Exchange::Exchange(int fd, std::string& buffer, const HttpHead& head)
    : fd_(fd), buffer_(buffer), head_(head) {
  std::string encoding = head.Value("Transfer-Encoding");
  std::transform(encoding.begin(), encoding.end(), encoding.begin(), ::tolower);
  chunked_ = encoding.find("chunked") != std::string::npos;
  if (!chunked_) {
    std::string length = head.Value("Content-Length");
    left_ = length.empty() ? 0 : std::stoll(length);
    body_done_ = left_ == 0;
  }
  std::string expect = head.Value("Expect");
  std::transform(expect.begin(), expect.end(), expect.begin(), ::tolower);
  // The client may hold its body back until this interim reply, so it goes out before the handler
  // reads. An empty body needs none.
  if (expect == "100-continue" && !body_done_) {
    SendAll(fd_, "HTTP/1.1 100 Continue\r\n\r\n");
  }
}

bool Exchange::Fill() {
  std::size_t had = buffer_.size();
  buffer_.resize(had + kReadSize);
  while (true) {
    ssize_t n = ::recv(fd_, buffer_.data() + had, kReadSize, 0);
    if (n < 0 && errno == EINTR) continue;
    buffer_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    return n > 0;
  }
}

// nullopt means a failed or dropped connection, 0 the end of the body. A call with n of 0 returns
// 0 as well, so only a larger n can detect the end.
std::optional<std::size_t> Exchange::Read(char* out, std::size_t n) {
  if (broken_ || dropped_) return std::nullopt;
  if (body_done_ || n == 0) return 0;
  if (chunked_) return ReadChunked(out, n);
  if (buffer_.empty()) {  // straight from the socket: a large upload is copied once
    // Never asks for more than the body has left, or the start of the next request would be
    // swallowed.
    std::size_t want = std::min(n, static_cast<std::size_t>(left_));
    ssize_t got;
    do {
      got = ::recv(fd_, out, want, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      broken_ = true;
      return std::nullopt;
    }
    left_ -= got;
    body_done_ = left_ == 0;
    return static_cast<std::size_t>(got);
  }
  std::size_t take = std::min({n, buffer_.size(), static_cast<std::size_t>(left_)});
  std::memcpy(out, buffer_.data(), take);
  buffer_.erase(0, take);
  left_ -= static_cast<std::int64_t>(take);
  body_done_ = left_ == 0;
  return take;
}

std::optional<std::size_t> Exchange::ReadChunked(char* out, std::size_t n) {
  auto line = [&]() -> std::optional<std::string> {
    size_t end;
    while ((end = buffer_.find("\r\n")) == std::string::npos) {
      if (buffer_.size() > kMaxHead || !Fill()) return std::nullopt;
    }
    std::string text = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return text;
  };
  // left_ counts what remains of the current chunk; 0 means a size line is due. A chunk of size 5
  // with "hello", followed by size 0, gives one read of 5 bytes and then the end.
  if (left_ == 0) {
    std::optional<std::string> size = line();
    if (!size) {
      broken_ = true;
      return std::nullopt;
    }
    // strtoll stops at the first non-hex character, so a chunk extension is ignored: "1a;x=y"
    // gives 26.
    left_ = std::strtoll(size->c_str(), nullptr, 16);
    if (left_ == 0) {
      for (std::optional<std::string> trailer = line(); trailer && !trailer->empty();) {
        trailer = line();
      }
      body_done_ = true;
      return 0;
    }
  }
  if (buffer_.empty() && !Fill()) {
    broken_ = true;
    return std::nullopt;
  }
  std::size_t take = std::min({n, buffer_.size(), static_cast<std::size_t>(left_)});
  std::memcpy(out, buffer_.data(), take);
  buffer_.erase(0, take);
  left_ -= static_cast<std::int64_t>(take);
  // The bytes taken are still handed over; the failure shows on the next Read.
  if (left_ == 0 && !line()) broken_ = true;  // the CRLF after the chunk
  return take;
}

// Unread body bytes would otherwise be parsed as the next request head.
bool Exchange::Drain() {
  std::vector<char> sink(64 * 1024);
  while (true) {
    std::optional<std::size_t> n = Read(sink.data(), sink.size());
    if (!n) return false;
    if (*n == 0) return true;
  }
}

void Exchange::Drop() {
  dropped_ = true;
  // A reset, not an orderly end, once the connection is closed: a client
  // still sending learns of it at once.
  linger abort{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::shutdown(fd_, SHUT_RDWR);
}

bool Exchange::Reply(int status, const std::vector<Header>& headers, std::int64_t length) {
  replied_ = true;
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
  bool declared = false;
  for (const Header& h : headers) {
    text += h.name + ": " + h.value + "\r\n";
    declared = declared || strcasecmp(h.name.c_str(), "Content-Length") == 0;
  }
  // A HEAD reply may name the length of what a GET would send.
  if (!(declared && head_.method == "HEAD")) {
    text += "Content-Length: " + std::to_string(length) + "\r\n";
  }
  text += "\r\n";
  // A HEAD reply has no body, so nothing may be written after it. For other methods the Write
  // calls must add up to length exactly, or reusable turns false.
  reply_left_ = head_.method == "HEAD" ? 0 : length;
  return SendAll(fd_, text);
}

bool Exchange::Write(std::string_view data) {
  reply_left_ -= static_cast<std::int64_t>(data.size());
  return SendAll(fd_, data);
}

bool Exchange::reusable() const {
  return replied_ && !dropped_ && !broken_ && body_done_ && reply_left_ == 0 &&
         !SameName(head_.Value("Connection"), "close");
}

HttpServer::~HttpServer() { Stop(); }

int HttpServer::Bind(const std::string& host, int port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
      ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 128) != 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    return -1;
  }
  // Port 0 lets the system choose, and getsockname tells which one it took.
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

void HttpServer::Serve() {
  while (!stopping_) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard lock(mu_);
    // Stop sets the flag before it takes mu_, so a connection accepted meanwhile is either closed
    // here or already in the list when Stop walks it.
    if (stopping_) {
      ::close(fd);
      return;
    }
    Reap();
    // connections_ is a list, so the reference given to the thread stays valid while other entries
    // come and go.
    Connection& connection = connections_.emplace_back();
    connection.fd = fd;
    connection.thread = std::thread([this, &connection] { Run(connection); });
  }
}

void HttpServer::Run(Connection& connection) {
  std::string buffer;
  while (!stopping_) {
    std::optional<HttpHead> head = ReadHead(connection.fd, buffer);
    if (!head) break;
    Exchange exchange(connection.fd, buffer, *head);
    handler_(exchange);
    if (exchange.dropped()) break;
    if (!exchange.replied()) {
      exchange.Reply(500, {}, 0);
      break;
    }
    if (!exchange.Drain() || !exchange.reusable()) break;
  }
  {
    // Closing under the lock and setting fd to -1 keeps Stop from shutting down a number the
    // system has already given to another connection.
    std::lock_guard lock(mu_);
    ::close(connection.fd);
    connection.fd = -1;
  }
  // Comes last, after the lock is released: Reap holds mu_ while it joins a done thread, which
  // must not need mu_ any more.
  connection.done = true;
}

void HttpServer::Reap() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->done) {
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void HttpServer::Stop() {
  if (stopping_.exchange(true)) return;
  if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
  std::list<Connection> connections;
  {
    std::lock_guard lock(mu_);
    for (Connection& c : connections_) {
      if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
    }
    connections.splice(connections.end(), connections_);
  }
  // Joined without mu_, because each thread takes it to close its descriptor. Stop must not be
  // called from a handler, whose thread would then wait for itself.
  for (Connection& c : connections) c.thread.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
}

std::string ReasonPhrase(int status) {
  static const std::pair<int, const char*> kPhrases[] = {
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {204, "No Content"},
      {206, "Partial Content"},
      {302, "Found"},
      {400, "Bad Request"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {409, "Conflict"},
      {416, "Requested Range Not Satisfiable"},
      {500, "Internal Server Error"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
  };
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return phrase;
  }
  // A code outside the table, such as 418, still gets a phrase for its status line.
  return "Status";
}

}  // namespace fakes::zib
