// A transport that records every request and answers from a queue of
// scripted replies (200 with "{}" when the queue is empty), whole or streamed.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "base/http.h"
#include "base/http_stream.h"

namespace kube::testing {

class RecordingTransport : public base::HttpTransport, public base::StreamTransport {
 public:
  base::Result<base::HttpResponse> Do(const base::HttpRequest& request) override {
    std::lock_guard lock(mu_);
    requests_.push_back(request);
    if (replies_.empty()) return base::HttpResponse{200, "OK", {}, "{}"};
    auto reply = replies_.front();
    replies_.pop_front();
    return reply;
  }

  // Records the request as a whole-body one (its body is not read).
  base::Result<std::unique_ptr<base::HttpStream>> Open(
      const base::StreamRequest& request) override {
    base::HttpRequest whole;
    whole.method = request.method;
    whole.url = request.url;
    whole.headers = request.headers;
    whole.read_timeout = request.timeout;
    base::Result<base::HttpResponse> reply = Do(whole);
    if (!reply) return base::Fail(reply.error());
    return std::make_unique<ScriptedStream>(std::move(*reply));
  }

  void Reply(int status, std::string body, std::string content_type = "application/json") {
    std::lock_guard lock(mu_);
    replies_.push_back(base::HttpResponse{status, "", {{"Content-Type", content_type}}, body});
  }
  void Fail(base::Error error) {
    std::lock_guard lock(mu_);
    replies_.push_back(base::Fail(std::move(error)));
  }

  std::vector<base::HttpRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  // The first header of that name on request i; "" when absent.
  std::string Header(size_t i, const std::string& name) const {
    std::vector<base::HttpRequest> sent = requests();
    for (const auto& h : sent.at(i).headers) {
      if (h.name == name) return h.value;
    }
    return "";
  }

 private:
  class ScriptedStream : public base::HttpStream {
   public:
    explicit ScriptedStream(base::HttpResponse reply)
        : body_(std::move(reply.body)), head_(std::move(reply)) {}
    const base::HttpResponse& head() const override { return head_; }
    base::Result<std::size_t> Read(std::span<char> buffer) override { return body_.Read(buffer); }
    void Close() override {}

   private:
    base::StringSource body_;
    base::HttpResponse head_;
  };

  mutable std::mutex mu_;
  std::vector<base::HttpRequest> requests_;
  std::deque<base::Result<base::HttpResponse>> replies_;
};

}  // namespace kube::testing
