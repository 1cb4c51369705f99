// The standard HTTP transport record of the cloud-API client: the libcurl
// transport, given by every send the connect time-out, the TLS choice and the
// proxy that apply to that one request (a send never changes the record, so
// clients on several threads may share one).
#pragma once

#include <memory>
#include <string>

#include "base/http.h"

namespace cloudsdk::sdk {

class StandardTransport : public base::HttpTransport {
 public:
  // The record's own proxy URL, used when the client's proxy choice gives
  // none for a request; empty sends directly.
  std::string Proxy;
  // What carries the requests; none: the process-wide libcurl transport.
  std::shared_ptr<base::HttpTransport> Sender;

  base::Result<base::HttpResponse> Do(const base::HttpRequest& request) override {
    return Sender ? Sender->Do(request) : base::DefaultTransport().Do(request);
  }
};

}  // namespace cloudsdk::sdk
