// Loopback servers for transport tests: a cpp-httplib server on a free port,
// and a bare socket server for what cpp-httplib cannot show or do (the exact
// bytes of a request head, refused, stalled or dropped connections).
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace fakes::loopback {

// Holds server handlers back until the test opens it (a stalled peer); safe
// to use from any thread.
class Gate {
 public:
  void Wait();
  void Open();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Runs the server on 127.0.0.1 and a free port until destroyed.
class Loopback {
 public:
  explicit Loopback(httplib::Server& server);
  ~Loopback();
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:port"
  std::string endpoint() const;
  std::string url(const std::string& path, const std::string& scheme = "http") const;

 private:
  httplib::Server& server_;
  int port_ = 0;
  std::thread thread_;
};

class RawServer {
 public:
  enum Mode {
    kRefuse,      // bound, never listening: connections are refused
    kBacklogged,  // listening with a full backlog: connecting hangs
    kSilent,      // connections are made but never read: a long upload stalls
    kDrop,        // reads the request and closes without a reply
    kStall,       // reads the request and never answers
    kAnswer,      // records the request head and answers 200 with an empty body
  };
  explicit RawServer(Mode mode);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string endpoint() const;
  std::string url() const { return "http://" + endpoint() + "/"; }
  // The request head as it arrived, up to the blank line (waits for the exchange).
  std::string head();
  // The whole request as it arrived, head and body (waits for the exchange).
  std::string request();

 private:
  void Serve(Mode mode);
  void ReadRequest(int client);

  int fd_ = -1;
  std::atomic<int> client_{-1};
  int port_ = 0;
  int fillers_[3] = {-1, -1, -1};
  std::thread thread_;
  std::string head_;
  std::string request_;
};

}  // namespace fakes::loopback
