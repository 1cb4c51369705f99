// The libcurl transport. Easy handles are pooled so that connections to the
// same peer are reused across requests and threads.
#include <openssl/x509_vfy.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/curl_library.h"
#include "base/http.h"

namespace base {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool HasHeader(const HttpRequest& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [&](const HttpHeader& h) { return SameName(h.name, name); });
}

class HeaderList {
 public:
  explicit HeaderList(const CurlFunctions& curl) : curl_(curl) {}
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_.slist_free_all(list_); }
  void Add(const std::string& line) { list_ = curl_.slist_append(list_, line.c_str()); }
  curl_slist* get() const { return list_; }

 private:
  const CurlFunctions& curl_;
  curl_slist* list_ = nullptr;
};

// Collects the status line and headers of the final response; an interim
// response (100 Continue, a proxy's CONNECT reply) is replaced by the next one.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<HttpResponse*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    response->headers.clear();
    size_t code_at = line.find(' ');
    if (code_at != std::string_view::npos) {
      std::string_view rest = line.substr(code_at + 1);
      size_t reason_at = rest.find(' ');
      std::string code(rest.substr(0, reason_at));
      response->status = std::atoi(code.c_str());
      response->reason =
          reason_at == std::string_view::npos ? "" : std::string(rest.substr(reason_at + 1));
    }
    return size * count;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  response->headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// A reply handed to a sink as it arrives.
struct StreamedReply {
  HttpResponse response;
  HttpSink& sink;
  bool head_sent = false;
  bool stopped = false;
};

size_t OnStreamHeader(char* data, size_t size, size_t count, void* user) {
  auto* reply = static_cast<StreamedReply*>(user);
  OnHeader(data, size, count, &reply->response);
  std::string_view line(data, size * count);
  // The blank line after a final response's headers ends the head.
  if ((line == "\r\n" || line == "\n") && reply->response.status >= 200 && !reply->head_sent) {
    reply->head_sent = true;
    if (!reply->sink.OnHead(reply->response)) {
      reply->stopped = true;
      return 0;
    }
  }
  return size * count;
}

size_t OnStreamBody(char* data, size_t size, size_t count, void* user) {
  auto* reply = static_cast<StreamedReply*>(user);
  if (!reply->sink.OnBody(std::string_view(data, size * count))) {
    reply->stopped = true;
    return 0;
  }
  return size * count;
}

void SetBlob(const CurlFunctions& curl, CURL* handle, CURLoption option, const std::string& pem) {
  curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
  curl.easy_setopt(handle, option, &blob);
}

bool UnknownAuthority(long verify_result) {
  switch (verify_result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return true;
    default:
      return false;
  }
}

// The URL without its query, which may carry credentials.
std::string UrlForText(const std::string& url) { return url.substr(0, url.find('?')); }

class CurlTransport : public HttpTransport {
 public:
  ~CurlTransport() override {
    // Handles exist only once the library has loaded.
    for (CURL* handle : idle_) (*CurlLibrary())->easy_cleanup(handle);
  }

  Result<HttpResponse> Do(const HttpRequest& request) override {
    Result<const CurlFunctions*> curl = CurlLibrary();
    if (!curl) return Fail(curl.error());
    CURL* handle = Take(**curl);
    if (handle == nullptr) return Fail(ErrorKind::kNetwork, "cannot start an HTTP exchange");
    Result<HttpResponse> result = Perform(**curl, handle, request, nullptr);
    Give(handle);
    return result;
  }

  Result<HttpResponse> Stream(const HttpRequest& request, HttpSink& sink) override {
    Result<const CurlFunctions*> curl = CurlLibrary();
    if (!curl) return Fail(curl.error());
    CURL* handle = Take(**curl);
    if (handle == nullptr) return Fail(ErrorKind::kNetwork, "cannot start an HTTP exchange");
    StreamedReply reply{{}, sink};
    Result<HttpResponse> result = Perform(**curl, handle, request, &reply);
    Give(handle);
    if (!result && reply.stopped) return reply.response;
    return result;
  }

 private:
  CURL* Take(const CurlFunctions& curl) {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        CURL* handle = idle_.back();
        idle_.pop_back();
        curl.easy_reset(handle);
        return handle;
      }
    }
    return curl.easy_init();
  }

  void Give(CURL* handle) {
    std::lock_guard lock(mu_);
    idle_.push_back(handle);
  }

  // With `streamed`, the reply goes to its sink instead of the result.
  static Result<HttpResponse> Perform(const CurlFunctions& curl, CURL* handle,
                                      const HttpRequest& request, StreamedReply* streamed) {
    HttpResponse response;
    char error_text[CURL_ERROR_SIZE] = "";
    HeaderList headers(curl);
    for (const HttpHeader& h : request.headers) {
      // "Name;" is how libcurl is told to send a header with an empty value.
      headers.Add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
    }
    // "Name:" removes a header libcurl would add on its own.
    for (const char* added : {"Expect", "Content-Type", "Accept"}) {
      if (!HasHeader(request, added)) headers.Add(std::string(added) + ":");
    }

    curl.easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl.easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl.easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
    curl.easy_setopt(handle, CURLOPT_HEADERDATA, &response);
    curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
    curl.easy_setopt(handle, CURLOPT_WRITEDATA, &response.body);
    if (streamed != nullptr) {
      curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnStreamHeader);
      curl.easy_setopt(handle, CURLOPT_HEADERDATA, streamed);
      curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnStreamBody);
      curl.easy_setopt(handle, CURLOPT_WRITEDATA, streamed);
    }
    curl.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
    curl.easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.read_timeout.count()));
    // An empty proxy also keeps libcurl from reading proxy variables itself.
    curl.easy_setopt(handle, CURLOPT_PROXY, request.proxy.c_str());
    curl.easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, request.verify_tls ? 1L : 0L);
    curl.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, request.verify_tls ? 2L : 0L);
    curl.easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYPEER, request.verify_tls ? 1L : 0L);
    curl.easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYHOST, request.verify_tls ? 2L : 0L);
    if (!request.ca_pem.empty()) {
      SetBlob(curl, handle, CURLOPT_CAINFO_BLOB, request.ca_pem);
      curl.easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
    if (!request.client_cert_pem.empty()) {
      SetBlob(curl, handle, CURLOPT_SSLCERT_BLOB, request.client_cert_pem);
      curl.easy_setopt(handle, CURLOPT_SSLCERTTYPE, "PEM");
    }
    if (!request.client_key_pem.empty()) {
      SetBlob(curl, handle, CURLOPT_SSLKEY_BLOB, request.client_key_pem);
      curl.easy_setopt(handle, CURLOPT_SSLKEYTYPE, "PEM");
    }
    // As an HTTP client does by default: ask for gzip and decode it, unless the
    // caller chose its own encodings and so wants the bytes as sent.
    if (request.decompress && !HasHeader(request, "Accept-Encoding")) {
      curl.easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip");
    }

    const std::string& method = request.method;
    bool sends_body =
        !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
    if (method == "HEAD") {
      curl.easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (sends_body) {
      curl.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      curl.easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    }
    if (method != "GET" && method != "HEAD" && !(method == "POST" && sends_body)) {
      curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    CURLcode code = curl.easy_perform(handle);
    // The handle outlives this call; none of its pointers may dangle.
    curl.easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    if (code == CURLE_OK && streamed != nullptr) {
      if (!streamed->head_sent) {
        streamed->head_sent = true;
        streamed->sink.OnHead(streamed->response);
      }
      return streamed->response;
    }
    if (code == CURLE_OK) return response;

    std::string text = method + " \"" + UrlForText(request.url) +
                       "\": " + (error_text[0] != '\0' ? error_text : curl.easy_strerror(code));
    switch (code) {
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_CONNECT:
        return Fail(ErrorKind::kConnect, text);
      case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        curl.easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
        bool overall = connected > 0 || (request.read_timeout.count() > 0 &&
                                         (request.connect_timeout.count() == 0 ||
                                          request.read_timeout <= request.connect_timeout));
        return Fail(overall ? ErrorKind::kTimeout : ErrorKind::kConnect, text);
      }
      case CURLE_PEER_FAILED_VERIFICATION: {
        long verify_result = X509_V_OK;
        curl.easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &verify_result);
        return Fail(UnknownAuthority(verify_result) ? ErrorKind::kTls : ErrorKind::kNetwork, text);
      }
      default:
        return Fail(ErrorKind::kNetwork, text);
    }
  }

  std::mutex mu_;
  std::vector<CURL*> idle_;
};

}  // namespace

std::unique_ptr<HttpTransport> NewCurlTransport() { return std::make_unique<CurlTransport>(); }

namespace {

std::atomic<HttpTransport*>& Replacement() {
  static std::atomic<HttpTransport*> replacement{nullptr};
  return replacement;
}

}  // namespace

HttpTransport& DefaultTransport() {
  if (HttpTransport* replacement = Replacement().load()) return *replacement;
  // Never destroyed: threads may still send while the process exits.
  static HttpTransport* transport = NewCurlTransport().release();
  return *transport;
}

ScopedTransport::ScopedTransport(HttpTransport& transport)
    : previous_(Replacement().exchange(&transport)) {}
ScopedTransport::~ScopedTransport() { Replacement().store(previous_); }

}  // namespace base
