/*
 * Handles the few operations on the shared request record that need more than a plain read or
 * write, and builds the record with its default method, format and headers.
 */
#include "cloudsdk/sdk/requests/base_request.h"

#include "base/strconv.h"

namespace cloudsdk::requests {

void baseRequest::SetContentType(std::string contentType) {
  Headers["Content-Type"] = std::move(contentType);
}

std::optional<std::string> baseRequest::GetContentType() const {
  const auto it = Headers.find("Content-Type");
  if (it == Headers.end()) return std::nullopt;
  return it->second;
}

void baseRequest::AppendUserAgent(const std::string& key, const std::string& value) {
  // The map comes into being even when the key is then ignored, so userAgent may be present but
  // empty.
  if (!userAgent) userAgent.emplace();
  const std::string lower = base::ToLowerAscii(key);
  if (lower == "core" || lower == kRuntimeName) return;
  (*userAgent)[key] = value;
}

std::shared_ptr<baseRequest> defaultBaseRequest() {
  auto base = std::make_shared<baseRequest>();
  base->Method = "GET";
  base->AcceptFormat = "JSON";
  base->Headers = {
      {"x-sdk-client", std::string(kRuntimeName) + "/" + kSdkVersion},
      {"x-sdk-invoke-type", "normal"},
      {"Accept-Encoding", "identity"},
  };
  return base;
}

}  // namespace cloudsdk::requests
