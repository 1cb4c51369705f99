// The libcurl transport. Easy handles are pooled so that connections to the
// same peer are reused across requests and threads.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/curl_exchange.h"
#include "base/curl_library.h"
#include "base/gzip.h"
#include "base/http.h"

namespace base {
namespace {

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

class CurlTransport : public HttpTransport {
 public:
  ~CurlTransport() override {
    // Handles exist only once the library has loaded.
    for (CURL* handle : idle_) (*CurlLibrary())->easy_cleanup(handle);
  }

  Result<HttpResponse> Do(const HttpRequest& request) override {
    if (Result<void> checked = CheckHeaders(request.method, request.url, request.headers);
        !checked) {
      return Fail(checked.error());
    }
    Result<const CurlFunctions*> curl = CurlLibrary();
    if (!curl) return Fail(curl.error());
    CURL* handle = Take(**curl);
    if (handle == nullptr) return Fail(ErrorKind::kNetwork, "cannot start an HTTP exchange");
    Result<HttpResponse> result = Perform(**curl, handle, request);
    Give(handle);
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

  static Result<HttpResponse> Perform(const CurlFunctions& curl, CURL* handle,
                                      const HttpRequest& request) {
    HttpResponse response;
    char error_text[CURL_ERROR_SIZE] = "";
    CurlHeaderList headers(curl, request.headers);
    // As an HTTP client does by default: ask for gzip and decode it, unless the
    // caller chose its own encodings and so wants the bytes as sent. The body
    // is decoded here, not by libcurl, which sets up a fresh decoder with a
    // zeroed 32 KB window for every reply, however short.
    const bool gunzip = request.decompress && !HasHeader(request.headers, "Accept-Encoding");
    if (gunzip) headers.Add("Accept-Encoding: gzip");

    CurlSetCommon(curl, handle, request.url, headers, &response, error_text, request.proxy,
                  request.verify_tls, request.tls, request.connect_timeout);
    curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
    curl.easy_setopt(handle, CURLOPT_WRITEDATA, &response.body);
    curl.easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.read_timeout.count()));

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
    // A body would turn a plain GET into a POST: name the method then.
    if (method != "HEAD" && !(method == "GET" && !sends_body) &&
        !(method == "POST" && sends_body)) {
      curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    CURLcode code = curl.easy_perform(handle);
    // The handle outlives this call; none of its pointers may dangle.
    curl.easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    if (code == CURLE_OK) {
      if (gunzip && !response.body.empty() &&
          SameHeaderName(response.Header("Content-Encoding"), "gzip")) {
        Result<std::string> body = Gunzip(response.body);
        if (!body) {
          return Fail(ErrorKind::kNetwork,
                      FailurePrefix(method, request.url) + body.error().message());
        }
        response.body = std::move(*body);
      }
      return response;
    }

    return Fail(CurlFailure(curl, handle, code, method, request.url, error_text,
                            request.connect_timeout, request.read_timeout));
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
