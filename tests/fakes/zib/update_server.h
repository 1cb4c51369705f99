// The public bucket of published zibutil builds, as the update command reads
// it: anonymous GETs of objects by key over HTTPS on the host
// "<bucket>.zib.localhost:PORT", with a certificate for "*.zib.localhost"
// from a throw-away authority. It refuses what the service would refuse (a
// request for another host or bucket, a method other than GET) and what an
// update must never send (credentials), keeps a log of the requests and
// answers scripted failures and stalls.
//
// Safe to use from any thread; a stalled request is released when the server
// is destroyed.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/loopback/loopback.h"

namespace fakes::zib {

class UpdateServer {
 public:
  explicit UpdateServer(std::string bucket = "zibutil-release");
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  const std::string& bucket() const { return bucket_; }
  // "zib.localhost:PORT": the endpoint that the bucket's host name ends in.
  std::string endpoint() const;
  // The authority that signed the server's certificate, as PEM text.
  const std::string& ca_pem() const { return ca_pem_; }

  void Put(const std::string& key, std::string body);
  // The next `times` GETs of key (every one when negative) answer status with body.
  void Fail(const std::string& key, int status, std::string body, int times = -1);
  // GETs of key never answer while the server lives.
  void Stall(const std::string& key);

  // "GET /key" for every request that arrived, in order.
  std::vector<std::string> requests() const;
  // Waits up to timeout until at least count requests arrived.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct Failure {
    int status;
    std::string body;
    int times;
  };
  void Handle(const httplib::Request& req, httplib::Response& res);

  std::string bucket_;
  std::string ca_pem_;
  std::unique_ptr<httplib::SSLServer> server_;
  mutable std::mutex mu_;
  mutable std::condition_variable arrived_;
  std::map<std::string, std::string> objects_;
  std::map<std::string, Failure> failures_;
  std::vector<std::string> stalled_;
  std::vector<std::string> log_;
  loopback::Gate gate_;
  std::unique_ptr<loopback::Loopback> loopback_;
};

}  // namespace fakes::zib
