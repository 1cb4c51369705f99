// The HTTP transport every package that speaks HTTP goes through.
//
// A request is sent exactly as described: the path keeps its "." and ".."
// steps, header names keep their case and order, a header with an empty value is sent empty, no
// header is added that the caller did not ask for (no "Expect:", no default "Content-Type"), no
// redirect is followed, and the body is decompressed only when asked.
// Failures come back as errors of kind kConnect (no connection, including a
// connect time-out), kTimeout (read_timeout expired), kTls (the certificate's
// authority is unknown) or kNetwork (anything else, an expired certificate or
// a wrong host name included), so callers never match on library texts. The
// texts leave out the URL's query, which may carry credentials. A header
// whose name or value holds CR, LF or NUL is refused before anything is sent
// (kInvalidArgument, naming the header but not its value).
// Implementations are safe to use from several threads at once.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

struct HttpHeader {
  std::string name;
  std::string value;
};

// PEM text: the authorities to trust instead of the system's, and a client
// certificate with its key; empty: none.
struct TlsMaterial {
  std::string ca_pem;
  std::string client_cert_pem;
  std::string client_key_pem;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // absolute: scheme, host, optional port, path and query
  std::vector<HttpHeader> headers;
  std::string body;
  std::chrono::milliseconds connect_timeout{0};  // 0: no limit
  // Limit on the whole exchange, as an HTTP client's overall time-out; 0: none.
  std::chrono::milliseconds read_timeout{0};
  // Proxy URL ("http://user:password@host:port"); empty sends directly.
  std::string proxy;
  // Ask for gzip and decode it; off, or with the caller's own Accept-Encoding,
  // the body comes as sent.
  bool decompress = false;
  bool verify_tls = true;
  TlsMaterial tls;
};

struct HttpResponse {
  int status = 0;
  std::string reason;  // the status line's text after the code
  std::vector<HttpHeader> headers;
  std::string body;

  // The first header of that name, compared without case; "" when absent.
  std::string Header(std::string_view name) const;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual Result<HttpResponse> Do(const HttpRequest& request) = 0;
};

// The process-wide transport: libcurl unless a ScopedTransport replaced it.
HttpTransport& DefaultTransport();

// Replaces the process-wide transport for the guard's lifetime (tests and
// fuzzing: every request mode sends through DefaultTransport()).
class ScopedTransport {
 public:
  explicit ScopedTransport(HttpTransport& transport);
  ~ScopedTransport();
  ScopedTransport(const ScopedTransport&) = delete;
  ScopedTransport& operator=(const ScopedTransport&) = delete;

 private:
  HttpTransport* previous_;
};

// A libcurl transport of its own: its connections close when it is destroyed.
std::unique_ptr<HttpTransport> NewCurlTransport();

}  // namespace base
