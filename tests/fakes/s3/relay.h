// A relay in front of the S3-compatible test store that lets the store see a
// PUT only once its whole body (its Content-Length) has arrived: a real store
// discards a request cut short, where s3rver keeps the bytes it got as the
// object. A whole request goes on to the store and the store's reply comes
// back; a request cut short is never sent on. A test may hold a body back:
// the hook runs once a request's head has arrived and before any of its body
// is read, so that meanwhile the client can send no more than the sockets
// hold. Serves on 127.0.0.1 and a free port until destroyed; safe to use from
// any thread.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/loopback/loopback.h"

namespace fakes::s3 {

class Relay {
 public:
  // One request as the relay took it.
  struct Seen {
    std::string method, target;
    std::int64_t length = 0;    // its Content-Length
    std::int64_t received = 0;  // the body bytes that arrived
    bool forwarded = false;     // whether the store got it
  };

  explicit Relay(int store_port);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // "127.0.0.1:PORT"
  std::string endpoint() const { return loopback_->endpoint(); }
  // Runs with each request's method and target before its body is read.
  void HoldBody(std::function<void(const httplib::Request&)> hook);
  // The requests taken so far, once there are at least count of them or the
  // suite's wait bound has passed.
  std::vector<Seen> Requests(std::size_t count);

 private:
  void Take(const httplib::Request& request, httplib::Response& response,
            const httplib::ContentReader& read);

  int store_port_;
  httplib::Server server_;
  std::unique_ptr<loopback::Loopback> loopback_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::function<void(const httplib::Request&)> hook_;
  std::vector<Seen> seen_;
};

}  // namespace fakes::s3
