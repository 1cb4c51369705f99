/*
 * Turns an operation's option list into pieces of its request, and its reply into a result. Before
 * the request, helpers put a guessed content type in front of the options, pull out the listener
 * and fold a source version into the copy header. After it, the helpers that return a Result look
 * at the request's error first and touch the response only when there is none.
 */
#include "zib/operation.h"

#include <any>

#include "base/url.h"
#include "zib/error.h"
#include "zib/type.h"
#include "zib/xml.h"

namespace zib {

std::vector<Option> addContentType(const std::vector<Option>& options,
                                   std::initializer_list<std::string> names) {
  std::string type;
  for (const std::string& name : names) {
    type = TypeByExtension(name);
    if (!type.empty()) break;
  }
  if (type.empty()) type = "application/octet-stream";
  // Options are applied front to back into one map, so a Content-Type later in the list overwrites
  // this one.
  std::vector<Option> typed{ContentType(type)};
  typed.insert(typed.end(), options.begin(), options.end());
  return typed;
}

std::shared_ptr<ProgressListener> listenerOf(const std::vector<Option>& options) {
  base::Result<OptionLookup> found = isOptionSet(options, "x-progress-listener");
  if (!found || !found->isSet) return nullptr;
  // The pointer form of any_cast gives nullptr for a value of another type instead of throwing.
  const auto* listener = std::any_cast<std::shared_ptr<ProgressListener>>(&found->value);
  return listener != nullptr ? *listener : nullptr;
}

std::pair<Option, std::vector<Option>> copySource(const std::vector<Option>& options,
                                                  const std::string& srcBucketName,
                                                  const std::string& srcObjectKey) {
  std::string escaped = base::QueryEscape(srcObjectKey);
  base::Result<OptionLookup> version = isOptionSet(options, "versionId");
  if (!version || !version->isSet) return {CopySource(srcBucketName, escaped), options};
  const std::string* id = std::any_cast<std::string>(&version->value);
  // Bucket b, key k and version v1 give "/b/k?versionId=v1". The option leaves the list because it
  // would otherwise also count as a query parameter of the copy request.
  return {CopySourceVersion(srcBucketName, escaped, id != nullptr ? *id : ""),
          deleteOption(options, "versionId")};
}

void storeResponseHeader(const std::vector<Option>& options, const DoResult& result) {
  if (!result.response) return;
  base::Result<OptionLookup> target = isOptionSet(options, "x-response-header");
  if (!target || !target->isSet) return;
  // The cast gives nullptr for another type, and the stored pointer may itself be null, as
  // GetResponseHeader takes one unchecked.
  if (Header* const* header = std::any_cast<Header*>(&target->value); header && *header) {
    **header = result.response->Headers;
  }
}

base::Result<void> expectStatus(const DoResult& result, std::initializer_list<int> allowed) {
  if (!result.ok()) return base::Fail(*result.error);
  return checkRespCode(result.response->StatusCode, allowed);
}

base::Result<Header> headersOf(DoResult result) {
  if (!result.ok()) return base::Fail(*result.error);
  return std::move(result.response->Headers);
}

base::Result<CopyObjectResult> readCopyResult(DoResult& result, std::string_view operation) {
  if (!result.ok()) return base::Fail(*result.error);
  xmlDocument document(operation);
  base::Result<pugi::xml_node> root = document.load(*result.response, "CopyObjectResult");
  if (!root) return base::Fail(root.error());
  CopyObjectResult out{document.time(*root, "LastModified"), document.text(*root, "ETag")};
  // Asked after both fields are read, so that it covers them; out must not be returned before.
  if (base::Result<void> read = document.status(); !read) return base::Fail(read.error());
  return out;
}

}  // namespace zib
