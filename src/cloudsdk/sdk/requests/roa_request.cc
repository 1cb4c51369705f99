/*
 * Builds the path, query and body text of a ROA request from its base request and its
 * path-parameter map. Both the URL to send and the text to sign start with buildPath, but their
 * queries differ: BuildUrl form-encodes the parameters, while buildQueries joins them raw and then
 * rewrites three sequences. InitWithApiInfo replaces both the base and the map, so parameters must
 * be added after it.
 */
#include "cloudsdk/sdk/requests/roa_request.h"

#include <fmt/format.h>

#include "base/strconv.h"
#include "cloudsdk/sdk/utils/form_encoding.h"

namespace cloudsdk::requests {

namespace {

// The search resumes after the inserted text, so a replacement is not scanned again. from must not
// be empty, since an empty text matches everywhere and the loop would not end.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string dudStandardUrlencode(std::string text) {
  ReplaceAll(text, "+", "%20");
  ReplaceAll(text, "*", "%2A");
  ReplaceAll(text, "%7E", "~");
  return text;
}

RoaRequest::RoaRequest()
    : BaseBackedRequest(defaultBaseRequest()), PathParams(std::make_shared<StringMap>()) {}

RoaRequest::RoaRequest(std::shared_ptr<baseRequest> base, std::shared_ptr<StringMap> pathParams)
    : BaseBackedRequest(std::move(base)), PathParams(std::move(pathParams)) {}

void RoaRequest::InitWithApiInfo(const std::string& product, const std::string& version,
                                 const std::string& action, const std::string& uriPattern,
                                 const std::string& serviceCode, const std::string& endpointType) {
  set_base(defaultBaseRequest());
  PathParams = std::make_shared<StringMap>();
  base().Headers["x-zot-version"] = version;
  pathPattern = uriPattern;
  base().locationServiceCode = serviceCode;
  base().locationEndpointType = endpointType;
  base().product = product;
  base().actionName = action;
}

// A parameter without a placeholder is ignored and a placeholder without a parameter stays in the
// path. Pattern "/a/[Id]" with Id = "7" gives "/a/7".
std::string RoaRequest::buildPath() const {
  std::string path = pathPattern;
  for (const auto& [key, value] : *PathParams) {
    const std::string bracketed = "[" + key + "]";
    const size_t at = path.find(bracketed);
    if (at != std::string::npos) path.replace(at, bracketed.size(), value);
  }
  return path;
}

std::string RoaRequest::buildQueries() const {
  std::string text = buildPath();
  const StringMap& query = base().QueryParams;
  if (!query.empty()) {
    text += '?';
    bool first = true;
    for (const auto& [key, value] : query) {
      if (!first) text += '&';
      first = false;
      text += key;
      // An empty value leaves the bare key without "=": a = "1" and b = "" give "?a=1&b".
      if (!value.empty()) {
        text += '=';
        text += value;
      }
    }
  }
  return dudStandardUrlencode(std::move(text));
}

std::string RoaRequest::buildQueryString() const {
  return utils::GetUrlFormedMap(base().QueryParams);
}

std::string RoaRequest::BuildUrl() {
  std::string url = fmt::format("{}://{}:{}{}", base::ToLowerAscii(base().Scheme), base().Domain,
                                base().Port, buildPath());
  const std::string query = buildQueryString();
  if (!query.empty()) url += "?" + query;
  return url;
}

std::optional<std::string> RoaRequest::GetBodyReader() {
  // Form parameters win over Content, which is then not sent.
  if (!base().FormParams.empty()) return utils::GetUrlFormedMap(base().FormParams);
  if (!base().Content.empty()) return base().Content;
  return std::nullopt;
}

}  // namespace cloudsdk::requests
