// A transport that records every request and answers from a queue of
// scripted replies (200 with "{}" when the queue is empty).
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/http.h"

namespace kube::testing {

class RecordingTransport : public base::HttpTransport {
 public:
  base::Result<base::HttpResponse> Do(const base::HttpRequest& request) override {
    std::lock_guard lock(mu_);
    requests_.push_back(request);
    if (replies_.empty()) return base::HttpResponse{200, "OK", {}, "{}"};
    auto reply = replies_.front();
    replies_.pop_front();
    return reply;
  }

  void Reply(int status, std::string body, std::string content_type = "application/json") {
    std::lock_guard lock(mu_);
    replies_.push_back(base::HttpResponse{status, "", {{"Content-Type", content_type}}, body});
  }
  void Fail(base::Error error) {
    std::lock_guard lock(mu_);
    replies_.push_back(std::unexpected(std::move(error)));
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
  mutable std::mutex mu_;
  std::vector<base::HttpRequest> requests_;
  std::deque<base::Result<base::HttpResponse>> replies_;
};

}  // namespace kube::testing
