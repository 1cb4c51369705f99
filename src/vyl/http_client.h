// The HTTP clients of the log client: a time-out and a proxy over a
// transport. The shared defaultHttpClient() sends through the process-wide
// transport with the environment's proxy variables; a project on an
// address-shaped endpoint gets a client with a transport of its own, proxied
// to the endpoint.
//
// An HttpClient is safe to use from several threads; changing one (its
// time-out) is for the thread that set up the project owning it.
#pragma once

#include <memory>
#include <string>

#include "base/clock.h"
#include "base/http.h"

namespace vyl {

struct HttpClient {
  base::Duration timeout{0};
  // Every request goes through this proxy; empty: the environment's.
  std::string proxy;
  // Null: the process-wide transport.
  std::shared_ptr<base::HttpTransport> transport;

  base::Result<base::HttpResponse> Do(base::HttpRequest request) const;
};

// The shared client: 10-s time-out, the environment's proxy; never changed.
const std::shared_ptr<HttpClient>& defaultHttpClient();

// The proxy the environment names for the URL ("" for none): HTTPS_PROXY or
// HTTP_PROXY by scheme, in either letter case, unless NO_PROXY covers the
// host; loopback hosts are never proxied.
std::string EnvironmentProxy(std::string_view url);

}  // namespace vyl
