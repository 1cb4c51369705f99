// What the two libcurl transports (whole bodies in base/http.h, streamed
// bodies in base/http_stream.h) share: the request header list, the parsing
// of the response head and the mapping of libcurl's failures to error kinds.
// Internal to base. Nothing here keeps state between calls.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/curl_library.h"
#include "base/error.h"
#include "base/http.h"

namespace base {

bool SameHeaderName(std::string_view a, std::string_view b);
bool HasHeader(const std::vector<HttpHeader>& headers, std::string_view name);

// Refuses, before anything is sent, a header whose name or value holds CR, LF
// or NUL: they would end the header early and start another one. The error
// (kInvalidArgument) names the header but never its value, which may be a
// secret.
Result<void> CheckHeaders(const std::string& method, const std::string& url,
                          const std::vector<HttpHeader>& headers);

// The headers of one request, as libcurl takes them: exactly the caller's,
// with the ones libcurl would add on its own ("Expect", "Content-Type",
// "Accept") removed unless the caller gave them.
class CurlHeaderList {
 public:
  CurlHeaderList(const CurlFunctions& curl, const std::vector<HttpHeader>& headers);
  CurlHeaderList(const CurlHeaderList&) = delete;
  CurlHeaderList& operator=(const CurlHeaderList&) = delete;
  ~CurlHeaderList() { curl_.slist_free_all(list_); }
  curl_slist* get() const { return list_; }
  // One more header line, "Name: value", after the caller's.
  void Add(const std::string& line) { list_ = curl_.slist_append(list_, line.c_str()); }

 private:
  const CurlFunctions& curl_;
  curl_slist* list_ = nullptr;
};

// The settings every exchange makes: the URL, HTTP/1.1, no signals, no
// redirects followed, the headers, the response head collected into head, the
// proxy (empty: none, whatever the environment names), certificate checks and
// the caller's own TLS material.
void CurlSetCommon(const CurlFunctions& curl, CURL* handle, const std::string& url,
                   const CurlHeaderList& headers, HttpResponse* head, char* error_text,
                   const std::string& proxy, bool verify_tls, const TlsMaterial& tls,
                   std::chrono::milliseconds connect_timeout);

// CURLOPT_HEADERFUNCTION over an HttpResponse: collects the status line and
// headers of the final response; an interim response (100 Continue, a proxy's
// CONNECT reply) is replaced by the next one.
size_t CurlOnHeader(char* data, size_t size, size_t count, void* response);

// How a failure's text begins: `METHOD "url": `, the URL without its query,
// which may carry credentials.
std::string FailurePrefix(const std::string& method, const std::string& url);

// The error of a failed libcurl transfer: "METHOD \"url\": reason", of kind
// kConnect, kTimeout, kTls or kNetwork. read_timeout is the overall limit the
// transfer ran under (0: none), which tells a slow answer from a slow connect.
Error CurlFailure(const CurlFunctions& curl, CURL* handle, CURLcode code, const std::string& method,
                  const std::string& url, const char* error_text,
                  std::chrono::milliseconds connect_timeout,
                  std::chrono::milliseconds read_timeout);

}  // namespace base
