/*
 * Sends requests with a time-out and works out their proxy. Do fills in both on its own copy of
 * the request and hands it to the client's transport, or to the process-wide one when it has none.
 * With no fixed proxy, EnvironmentProxy cuts the host out of the URL, spares loopback and NO_PROXY
 * hosts, then reads the proxy variable for the scheme.
 */
#include "vyl/http_client.h"

#include <chrono>

#include "base/env.h"

namespace vyl {

namespace {

std::string FirstSet(const char* upper, const char* lower) {
  std::string value = base::Getenv(upper);
  // An empty upper-case value counts as unset.
  return value.empty() ? base::Getenv(lower) : value;
}

// The host of an absolute URL, without port or brackets.
std::string UrlHost(std::string_view url) {
  const size_t scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  // The path goes first, so an @ or colon in it can't be taken for part of the authority:
  // u@h:80/a@b gives h.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (rest.starts_with('[')) return std::string(rest.substr(1, rest.find(']') - 1));
  return std::string(rest.substr(0, rest.rfind(':')));
}

bool Loopback(std::string_view host) {
  return host == "localhost" || host.starts_with("127.") || host == "::1";
}

bool NoProxyCovers(std::string_view host) {
  const std::string list = FirstSet("NO_PROXY", "no_proxy");
  if (list == "*") return true;
  size_t from = 0;
  while (from <= list.size()) {
    size_t comma = list.find(',', from);
    if (comma == std::string::npos) comma = list.size();
    std::string_view entry = std::string_view(list).substr(from, comma - from);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    // An entry's port is dropped, so it covers the host on every port.
    if (const size_t colon = entry.rfind(':');
        colon != std::string_view::npos && entry.find(']') == std::string_view::npos) {
      entry = entry.substr(0, colon);
    }
    if (entry.starts_with('.')) entry.remove_prefix(1);
    // The dot check keeps matches to whole labels: b.org covers b.org and x.b.org, but not xb.org.
    if (!entry.empty() && (host == entry || (host.size() > entry.size() && host.ends_with(entry) &&
                                             host[host.size() - entry.size() - 1] == '.'))) {
      return true;
    }
    from = comma + 1;
  }
  return false;
}

}  // namespace

std::string EnvironmentProxy(std::string_view url) {
  const std::string host = UrlHost(url);
  if (Loopback(host) || NoProxyCovers(host)) return "";
  return url.starts_with("https://") ? FirstSet("HTTPS_PROXY", "https_proxy")
                                     : FirstSet("HTTP_PROXY", "http_proxy");
}

base::Result<base::HttpResponse> HttpClient::Do(base::HttpRequest request) const {
  request.read_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
  request.proxy = proxy.empty() ? EnvironmentProxy(request.url) : proxy;
  return (transport ? *transport : base::DefaultTransport()).Do(request);
}

const std::shared_ptr<HttpClient>& defaultHttpClient() {
  // Built once, on the first call; the language makes that thread-safe.
  static const std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>(
      HttpClient{.timeout = std::chrono::seconds(10), .proxy = "", .transport = nullptr});
  return client;
}

}  // namespace vyl
