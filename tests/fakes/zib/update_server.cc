/*
 * Serves objects from memory over TLS on loopback. One handler, Handle, logs a request, checks its
 * host, method and credentials, and then answers from the stalled keys, the scripted failures or
 * the stored objects, in that order. It runs on the HTTP server's threads while a test calls Put,
 * Fail and Stall, so they share mu_. A stalled request leaves the lock and waits on the gate,
 * which the destructor opens.
 */
#include "fakes/zib/update_server.h"

#include <algorithm>

#include "fakes/loopback/certs.h"
#include "fakes/loopback/identity.h"

namespace fakes::zib {

UpdateServer::UpdateServer(std::string bucket) : bucket_(std::move(bucket)) {
  const loopback::TestPki pki = loopback::MakeTestPki("*.zib.localhost");
  ca_pem_ = pki.ca_cert;
  loopback::ServerIdentity identity(pki);
  server_ = std::make_unique<httplib::SSLServer>(identity.cert, identity.key);
  // Stop waits for idle connections; a short wait keeps it quick.
  server_->set_keep_alive_timeout(1);
  server_->set_payload_max_length(1 << 20);
  // The writing methods are routed too, so that a PUT reaches Handle, is logged and gets its 405.
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  loopback_ = std::make_unique<loopback::Loopback>(*server_);
}

// The gate opens first: a stalled handler still waits on it, and shutting the server down before
// that could hang on the handler.
UpdateServer::~UpdateServer() {
  gate_.Open();
  loopback_.reset();
}

std::string UpdateServer::endpoint() const {
  return "zib.localhost:" + std::to_string(loopback_->port());
}

void UpdateServer::Put(const std::string& key, std::string body) {
  std::lock_guard lock(mu_);
  objects_[key] = std::move(body);
}

void UpdateServer::Fail(const std::string& key, int status, std::string body, int times) {
  std::lock_guard lock(mu_);
  failures_[key] = Failure{status, std::move(body), times};
}

void UpdateServer::Stall(const std::string& key) {
  std::lock_guard lock(mu_);
  stalled_.push_back(key);
}

std::vector<std::string> UpdateServer::requests() const {
  std::lock_guard lock(mu_);
  return log_;
}

bool UpdateServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return arrived_.wait_for(lock, timeout, [&] { return log_.size() >= count; });
}

void UpdateServer::Handle(const httplib::Request& req, httplib::Response& res) {
  // A connection kept open would hold Stop for the keep-alive wait.
  res.set_header("Connection", "close");
  // "/1.4.10/zibutil64.exe" becomes the key "1.4.10/zibutil64.exe", the form Put, Fail and Stall
  // take.
  const std::string key = req.path.empty() ? "" : req.path.substr(1);
  bool stall = false;
  {
    std::lock_guard lock(mu_);
    log_.push_back(req.method + " " + req.path);
    arrived_.notify_all();
    if (req.get_header_value("Host") != bucket_ + "." + endpoint()) {
      res.status = 400;
      res.set_content("the host does not name the bucket " + bucket_, "text/plain");
      return;
    }
    if (req.method != "GET") {
      res.status = 405;
      res.set_content("method not allowed", "text/plain");
      return;
    }
    if (req.has_header("Authorization") || !req.params.empty()) {
      res.status = 400;
      res.set_content("a public build is read without credentials", "text/plain");
      return;
    }
    // A stall wins over a scripted failure and does not use up its count.
    stall = std::ranges::find(stalled_, key) != stalled_.end();
    if (!stall) {
      auto failure = failures_.find(key);
      if (failure != failures_.end() && failure->second.times != 0) {
        // A negative count is left alone and so lasts. With times 1 the first GET takes it to 0,
        // and the next one falls through to the stored object.
        if (failure->second.times > 0) --failure->second.times;
        res.status = failure->second.status;
        res.set_content(failure->second.body, "text/plain");
        return;
      }
      auto object = objects_.find(key);
      if (object == objects_.end()) {
        res.status = 404;
        res.set_content("NoSuchKey", "text/plain");
        return;
      }
      res.set_content(object->second, "application/octet-stream");
      return;
    }
  }
  // Outside the lock, since waiting with mu_ held would block the other requests and the test's
  // own calls.
  gate_.Wait();
  res.status = 503;
}

}  // namespace fakes::zib
