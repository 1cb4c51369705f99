#include "base/http.h"

#include <strings.h>

namespace base {

std::string HttpResponse::Header(std::string_view name) const {
  for (const HttpHeader& h : headers) {
    if (h.name.size() == name.size() && strncasecmp(h.name.data(), name.data(), name.size()) == 0) {
      return h.value;
    }
  }
  return "";
}

Result<HttpResponse> HttpTransport::Stream(const HttpRequest& request, HttpSink& sink) {
  Result<HttpResponse> reply = Do(request);
  if (!reply) return reply;
  std::string body = std::move(reply->body);
  reply->body.clear();
  if (sink.OnHead(*reply) && !body.empty()) sink.OnBody(body);
  return reply;
}

}  // namespace base
