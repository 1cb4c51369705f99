// Pieces that the object, bucket and multipart operations share: the guessed
// content type, the listener and copy source taken from the options and the
// checks of a reply. Pure functions; safe to call from any thread.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "zib/option.h"
#include "zib/records.h"
#include "zib/response.h"

namespace zib {

// A "Content-Type" option of the first type the names' extensions give
// ("application/octet-stream" when none does), placed before options so that
// the caller's wins.
std::vector<Option> addContentType(const std::vector<Option>& options,
                                   std::initializer_list<std::string> names);

// The "x-progress-listener" of the options, or nullptr.
std::shared_ptr<ProgressListener> listenerOf(const std::vector<Option>& options);

// The "X-Zib-Copy-Source" option of the source (its key query-escaped, with
// the "versionId" option's version appended) and the options without
// "versionId".
std::pair<Option, std::vector<Option>> copySource(const std::vector<Option>& options,
                                                  const std::string& srcBucketName,
                                                  const std::string& srcObjectKey);

// Fills the "x-response-header" target, when the options name one, from a
// response that came back.
void storeResponseHeader(const std::vector<Option>& options, const DoResult& result);

// The request's error, else an UnexpectedStatusCodeError for a status
// outside allowed.
base::Result<void> expectStatus(const DoResult& result, std::initializer_list<int> allowed);
// The reply's headers, or the request's error.
base::Result<Header> headersOf(DoResult result);
// The reply read as a CopyObjectResult document, or the request's error.
base::Result<CopyObjectResult> readCopyResult(DoResult& result, std::string_view operation);

}  // namespace zib
