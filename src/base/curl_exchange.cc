/*
 * Sets up a libcurl handle for one exchange and turns what comes back into an HttpResponse or an
 * Error. CurlSetCommon attaches a built CurlHeaderList and registers CurlOnHeader, which fills the
 * response head line by line while the transfer runs. CurlFailure then words and classifies a
 * transfer that failed, reading details from the same handle, so it must run before that handle is
 * reset or freed.
 */
#include "base/curl_exchange.h"

#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstdlib>

#include "base/strconv.h"

namespace base {
namespace {

// True when the chain leads to no trusted issuer. Other verification errors, such as an expired
// certificate, give false, and CurlFailure then reports kNetwork instead of kTls.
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

void SetBlob(const CurlFunctions& curl, CURL* handle, CURLoption option, const std::string& pem) {
  // CURL_BLOB_COPY makes libcurl keep its own copy, so pem need not outlive this call; the cast
  // only fits the field's type.
  curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
  curl.easy_setopt(handle, option, &blob);
}

void SetTlsMaterial(const CurlFunctions& curl, CURL* handle, const TlsMaterial& tls) {
  if (!tls.ca_pem.empty()) {
    SetBlob(curl, handle, CURLOPT_CAINFO_BLOB, tls.ca_pem);
    // Clears the default CA directory, whose authorities could otherwise be accepted beside the
    // caller's.
    curl.easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  }
  if (!tls.client_cert_pem.empty()) {
    SetBlob(curl, handle, CURLOPT_SSLCERT_BLOB, tls.client_cert_pem);
    curl.easy_setopt(handle, CURLOPT_SSLCERTTYPE, "PEM");
  }
  if (!tls.client_key_pem.empty()) {
    SetBlob(curl, handle, CURLOPT_SSLKEY_BLOB, tls.client_key_pem);
    curl.easy_setopt(handle, CURLOPT_SSLKEYTYPE, "PEM");
  }
}

}  // namespace

bool SameHeaderName(std::string_view a, std::string_view b) { return EqualFoldAscii(a, b); }

bool HasHeader(const std::vector<HttpHeader>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const HttpHeader& h) { return SameHeaderName(h.name, name); });
}

Result<void> CheckHeaders(const std::string& method, const std::string& url,
                          const std::vector<HttpHeader>& headers) {
  auto breaks = [](std::string_view text) {
    // The explicit length 3 keeps NUL in the set; built from the bare literal, the view would end
    // before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  };
  for (const HttpHeader& h : headers) {
    if (breaks(h.name)) {
      return Fail(ErrorKind::kInvalidArgument,
                  FailurePrefix(method, url) + "invalid header field name " + Quote(h.name));
    }
    if (breaks(h.value)) {
      return Fail(ErrorKind::kInvalidArgument,
                  FailurePrefix(method, url) + "invalid header field value for " + Quote(h.name));
    }
  }
  return {};
}

CurlHeaderList::CurlHeaderList(const CurlFunctions& curl, const std::vector<HttpHeader>& headers)
    : curl_(curl) {
  for (const HttpHeader& h : headers) {
    // "Name;" is how libcurl is told to send a header with an empty value.
    Add(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  // "Name:" removes a header libcurl would add on its own.
  for (const char* added : {"Expect", "Content-Type", "Accept"}) {
    // The name test ignores case: a caller's "accept" keeps its header, while "Expect:" and
    // "Content-Type:" are still added.
    if (!HasHeader(headers, added)) Add(std::string(added) + ":");
  }
}

// libcurl copies the URL and proxy strings but keeps bare pointers to the header list, head and
// error_text, so these three must outlive the transfer. error_text needs room for CURL_ERROR_SIZE
// bytes.
void CurlSetCommon(const CurlFunctions& curl, CURL* handle, const std::string& url,
                   const CurlHeaderList& headers, HttpResponse* head, char* error_text,
                   const std::string& proxy, bool verify_tls, const TlsMaterial& tls,
                   std::chrono::milliseconds connect_timeout) {
  curl.easy_setopt(handle, CURLOPT_URL, url.c_str());
  // "." and ".." steps stay: "/b/.." names the object "..", not the service.
  curl.easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  curl.easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  // Without this libcurl may use signals to time out name lookups, which does not suit a process
  // with several threads.
  curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  curl.easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, CurlOnHeader);
  curl.easy_setopt(handle, CURLOPT_HEADERDATA, head);
  // Zero selects libcurl's built-in connect timeout, not an unlimited wait.
  curl.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
  // An empty proxy also keeps libcurl from reading proxy variables itself.
  curl.easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
  // Keeps the headers of a proxy's CONNECT reply away from CurlOnHeader.
  curl.easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, verify_tls ? 1L : 0L);
  // 2 requires the certificate to name the host; 0 turns that check off.
  curl.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, verify_tls ? 2L : 0L);
  curl.easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYPEER, verify_tls ? 1L : 0L);
  curl.easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYHOST, verify_tls ? 2L : 0L);
  SetTlsMaterial(curl, handle, tls);
}

// libcurl passes one whole header line per call, not NUL-terminated. Each path returns the full
// byte count, ignored lines included, because any other value makes libcurl abort the transfer.
size_t CurlOnHeader(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<HttpResponse*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A status line opens a new head, so headers gathered from an interim response are dropped
    // here.
    response->headers.clear();
    size_t code_at = line.find(' ');
    if (code_at != std::string_view::npos) {
      std::string_view rest = line.substr(code_at + 1);
      // "HTTP/1.1 404 Not Found" gives status 404 and reason "Not Found"; "HTTP/1.1 200" has no
      // second space, so the code runs to the end and the reason is empty.
      size_t reason_at = rest.find(' ');
      std::string code(rest.substr(0, reason_at));
      response->status = std::atoi(code.c_str());
      response->reason =
          reason_at == std::string_view::npos ? "" : std::string(rest.substr(reason_at + 1));
    }
    return size * count;
  }
  size_t colon = line.find(':');
  // The blank line that ends the head has no colon and is skipped here.
  if (colon == std::string_view::npos) return size * count;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // Only the first colon splits, so a value may hold more of them. Repeated names stay separate
  // entries, in order of arrival.
  response->headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return size * count;
}

std::string FailurePrefix(const std::string& method, const std::string& url) {
  // With no '?', find gives npos and substr keeps the whole URL. GET with "/b?x=1" yields `GET
  // "/b": `.
  return method + " \"" + url.substr(0, url.find('?')) + "\": ";
}

Error CurlFailure(const CurlFunctions& curl, CURL* handle, CURLcode code, const std::string& method,
                  const std::string& url, const char* error_text,
                  std::chrono::milliseconds connect_timeout,
                  std::chrono::milliseconds read_timeout) {
  // libcurl's detailed message is preferred; the general text for the code stands in when the
  // buffer is empty, so error_text must start with a NUL before the transfer.
  std::string text =
      FailurePrefix(method, url) + (error_text[0] != '\0' ? error_text : curl.easy_strerror(code));
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return Error(ErrorKind::kConnect, text);
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t connected = 0;
      curl.easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
      // A connect time above zero means the connection was made, so the answer was slow. Otherwise
      // the shorter limit is taken as the one that ran out: with connect 10 s and read 5 s it is
      // kTimeout, with read 30 s it is kConnect. A read limit of 0 leaves kConnect.
      bool overall =
          connected > 0 || (read_timeout.count() > 0 &&
                            (connect_timeout.count() == 0 || read_timeout <= connect_timeout));
      return Error(overall ? ErrorKind::kTimeout : ErrorKind::kConnect, text);
    }
    case CURLE_PEER_FAILED_VERIFICATION: {
      // Starts as OK, so if libcurl supplies no result the failure is classed as kNetwork.
      long verify_result = X509_V_OK;
      curl.easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &verify_result);
      return Error(UnknownAuthority(verify_result) ? ErrorKind::kTls : ErrorKind::kNetwork, text);
    }
    default:
      return Error(ErrorKind::kNetwork, text);
  }
}

}  // namespace base
