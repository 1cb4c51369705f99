// A transport for tests that talk to FakeCloud in place of the real hosts:
// every request goes to the fake's port over plain HTTP whatever its scheme
// and host (neither is signed), and is recorded as it was addressed.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/http.h"

namespace fakes::cloud {

class RedirectTransport : public base::HttpTransport {
 public:
  explicit RedirectTransport(std::string base_url)
      : base_url_(std::move(base_url)), curl_(base::NewCurlTransport()) {}

  base::Result<base::HttpResponse> Do(const base::HttpRequest& request) override {
    {
      std::lock_guard lock(mu_);
      urls_.push_back(request.url);
    }
    base::HttpRequest redirected = request;
    const size_t scheme = request.url.find("://");
    const size_t path = request.url.find_first_of("/?", scheme + 3);
    redirected.url = base_url_ + (path == std::string::npos ? "/" : request.url.substr(path));
    return curl_->Do(redirected);
  }

  // Every URL asked for, before redirection.
  std::vector<std::string> urls() const {
    std::lock_guard lock(mu_);
    return urls_;
  }

 private:
  std::string base_url_;
  std::unique_ptr<base::HttpTransport> curl_;
  mutable std::mutex mu_;
  std::vector<std::string> urls_;
};

}  // namespace fakes::cloud
