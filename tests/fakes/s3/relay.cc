/*
 * Takes PUT requests on loopback, reads each body to its end and passes it on to the store if it
 * is complete, then copies the store's reply back. Requests are handled on the HTTP server's
 * threads while a test sets the hook and waits for results from its own, so mu_ guards both hook_
 * and seen_, and changed_ signals each new record.
 */
#include "fakes/s3/relay.h"

#include <utility>

#include "fakes/wire/wire.h"
#include "wait_until.h"

namespace fakes::s3 {

Relay::Relay(int store_port) : store_port_(store_port) {
  server_.Put(".*", [this](const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& read) { Take(request, response, read); });
  // The route is in place before the server is handed over, so no request can arrive without a
  // handler.
  loopback_ = std::make_unique<loopback::Loopback>(server_);
}

// Ends the serving first: the mutex, hook and records are declared after loopback_ and would
// otherwise be destroyed before it, while Take could still use them.
Relay::~Relay() { loopback_.reset(); }

void Relay::HoldBody(std::function<void(const httplib::Request&)> hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
}

std::vector<Relay::Seen> Relay::Requests(std::size_t count) {
  std::unique_lock lock(mu_);
  // Passing the time limit isn't an error here, so the result can hold fewer than count records.
  changed_.wait_for(lock, kWaitBound, [&] { return seen_.size() >= count; });
  return seen_;
}

void Relay::Take(const httplib::Request& request, httplib::Response& response,
                 const httplib::ContentReader& read) {
  Seen seen{.method = request.method, .target = request.target};
  if (request.has_header("Content-Length")) {
    seen.length = std::stoll(request.get_header_value("Content-Length"));
  }
  std::function<void(const httplib::Request&)> hook;
  {
    std::lock_guard lock(mu_);
    // Copied so that the hook runs without the lock; a hook that blocks would otherwise stop
    // HoldBody and Requests too.
    hook = hook_;
  }
  if (hook) hook(request);
  std::string body;
  read([&](const char* data, size_t length) {
    body.append(data, length);
    return true;
  });
  seen.received = static_cast<std::int64_t>(body.size());
  // With a Content-Length of 10 and 4 bytes received, nothing is sent and the record keeps
  // forwarded as false. Without that header the length is 0, so only an empty body passes.
  if (seen.received == seen.length) {
    httplib::Headers headers;
    for (const auto& [name, value] : request.headers) {
      const std::string lower = wire::Lower(name);
      // The client sets these itself for the new connection, and the content type is passed
      // separately.
      if (lower != "content-length" && lower != "content-type" && lower != "host") {
        headers.emplace(name, value);
      }
    }
    httplib::Client store("127.0.0.1", store_port_);
    // The target is still encoded as it arrived; encoding it again would turn %20 into %2520.
    store.set_url_encode(false);
    httplib::Result reply =
        store.Put(request.target, headers, body, request.get_header_value("Content-Type").c_str());
    if (reply) {
      response.status = reply->status;
      for (const auto& [name, value] : reply->headers) {
        const std::string lower = wire::Lower(name);
        if (lower != "content-length" && lower != "connection" && lower != "keep-alive" &&
            lower != "transfer-encoding") {
          response.headers.emplace(name, value);
        }
      }
      response.body = reply->body;
      seen.forwarded = true;
    } else {
      response.status = 502;
    }
  }
  // Recorded after the store has answered, so a waiting test sees the final value of forwarded.
  std::lock_guard lock(mu_);
  seen_.push_back(std::move(seen));
  changed_.notify_all();
}

}  // namespace fakes::s3
