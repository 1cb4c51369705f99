/*
 * Runs loopback servers on threads of their own and lets tests hold them back or look at what they
 * received. Loopback drives an httplib server from construction to destruction, while RawServer
 * accepts at most one connection and treats it as its mode says. What RawServer records is written
 * by its thread and read only after a join, which is why those strings need no lock.
 */
#include "fakes/loopback/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fakes::loopback {

void Gate::Wait() {
  std::unique_lock lock(mu_);
  // The predicate covers an Open that came before this Wait as well as spurious wakeups; open_
  // never goes back to false, so later calls return at once.
  cv_.wait(lock, [this] { return open_; });
}

void Gate::Open() {
  {
    std::lock_guard lock(mu_);
    open_ = true;
  }
  cv_.notify_all();
}

Loopback::Loopback(httplib::Server& server) : server_(server) {
  // Binding before the thread starts makes the port known to the constructor, which then waits
  // until the server runs, so that stop() in the destructor finds it running.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::yield();
}

Loopback::~Loopback() {
  server_.stop();
  thread_.join();
}

std::string Loopback::endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

std::string Loopback::url(const std::string& path, const std::string& scheme) const {
  return scheme + "://" + endpoint() + path;
}

RawServer::RawServer(Mode mode) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // sin_port was left at zero, so the kernel chose a port; getsockname reads it back into addr,
  // which the filler connections below also use.
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  if (mode == kRefuse) return;
  if (mode == kSilent) {
    ::listen(fd_, 4);
    return;
  }
  if (mode == kBacklogged) {
    ::listen(fd_, 0);
    for (int& filler : fillers_) {
      // Non-blocking, so that connect returns at once even when the queue is already full.
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    return;
  }
  ::listen(fd_, 4);
  thread_ = std::thread([this, mode] { Serve(mode); });
}

RawServer::~RawServer() {
  for (int filler : fillers_) {
    if (filler >= 0) ::close(filler);
  }
  ::shutdown(fd_, SHUT_RDWR);
  // Shutting the sockets down wakes a thread blocked in accept or read. The descriptors are closed
  // only after the join, so their numbers cannot be reused while Serve still works with them.
  if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (client_ >= 0) ::close(client_);
  ::close(fd_);
}

std::string RawServer::endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

std::string RawServer::head() {
  // In the modes without a thread this returns an empty string at once; with kStall it waits until
  // the peer closes.
  if (thread_.joinable()) thread_.join();
  return head_;
}

std::string RawServer::request() {
  if (thread_.joinable()) thread_.join();
  return request_;
}

void RawServer::Serve(Mode mode) {
  int client = ::accept(fd_, nullptr, nullptr);
  if (client < 0) return;
  // Published before the first read, so the destructor can interrupt a request that never
  // completes.
  client_ = client;
  ReadRequest(client);
  if (mode == kAnswer) {
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    (void)::write(client, reply.data(), reply.size());
  } else if (mode == kStall) {
    char byte;
    (void)::read(client, &byte, 1);  // returns when the peer or the destructor closes
  }
  ::shutdown(client, SHUT_RDWR);
}

void RawServer::ReadRequest(int client) {
  std::string data;
  char buffer[65536];
  size_t body_at = std::string::npos;
  size_t want = 0;
  // Reads until the head and the announced body are in: a 100-byte head with "Content-Length: 20"
  // stops at 120 bytes. Without that header want stays 0 and the head alone is enough.
  while (body_at == std::string::npos || data.size() < body_at + want) {
    ssize_t n = ::read(client, buffer, sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
    if (body_at == std::string::npos && (body_at = data.find("\r\n\r\n")) != std::string::npos) {
      body_at += 4;
      head_ = data.substr(0, body_at);
      size_t length_at = head_.find("Content-Length: ");
      if (length_at != std::string::npos) want = std::stoul(head_.substr(length_at + 16));
    }
  }
  request_ = std::move(data);
}

}  // namespace fakes::loopback
