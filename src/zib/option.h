// Per-call options: small operations that each record one setting, keyed by
// name, as a request header, a query parameter or a local argument that an
// operation reads itself and never sends. Among options with one key the
// last wins; an absent (empty) Option is skipped everywhere.
//
// Options are values; a list may be shared between threads that only apply it.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "zib/progress.h"
#include "zib/request.h"

namespace zib {

using optionType = std::string;
inline const optionType optionHTTP = "HTTPHeader";
inline const optionType optionParam = "HTTPParameter";
inline const optionType optionArg = "FuncArgument";

struct optionValue {
  std::any Value;
  optionType Type;
};

using OptionMap = std::map<std::string, optionValue>;
using Option = std::function<base::Result<void>(OptionMap&)>;

// The checkpoint settings of a resumable transfer ("x-cp-config").
struct cpConfig {
  bool IsEnable = false;
  std::string FilePath;
  std::string DirPath;
};

// What the caller knows of the object a download reads, from its header or
// its listing ("x-known-object"): a reply of that object (the same ETag, or
// none) must bring Size bytes, or its range's window of them.
struct knownObject {
  std::int64_t Size = 0;
  std::string ETag;
};

using ACLType = std::string;
using StorageClassType = std::string;

Option setHeader(const std::string& key, std::string value);
Option addParam(const std::string& key, std::string value);
Option addArg(const std::string& key, std::any value);

Option ContentType(const std::string& value);
Option ContentLength(std::int64_t length);
Option CacheControl(const std::string& value);
Option ContentDisposition(const std::string& value);
Option ContentEncoding(const std::string& value);
Option ContentMD5(const std::string& value);
// The time in UTC, in the HTTP date format ("Mon, 02 Jan 2006 15:04:05 GMT").
Option Expires(base::SystemTime t);
Option Range(std::int64_t start, std::int64_t end);
// "bytes=" and nr without surrounding white space.
Option NormalizedRange(const std::string& nr);
Option AcceptEncoding(const std::string& value);
// sourceObject travels as given; callers escape it.
Option CopySource(const std::string& sourceBucket, const std::string& sourceObject);
Option CopySourceVersion(const std::string& sourceBucket, const std::string& sourceObject,
                         const std::string& versionId);
Option CopySourceRange(std::int64_t startPosition, std::int64_t partSize);
Option MetadataDirective(const std::string& directive);
Option ServerSideEncryption(const std::string& value);
Option ObjectACL(const ACLType& acl);
Option ACL(const ACLType& acl);
Option Origin(const std::string& value);
Option ObjectStorageClass(const StorageClassType& storageClass);
Option Meta(const std::string& key, const std::string& value);
// The payer in lower case.
Option RequestPayer(const std::string& payerType);
Option TrafficLimitHeader(std::int64_t value);
Option ForbidOverWrite(bool forbidWrite);
Option Callback(const std::string& callback);
Option CallbackVar(const std::string& callbackVar);

Option Prefix(const std::string& value);
Option Marker(const std::string& value);
Option Delimiter(const std::string& value);
Option KeyMarker(const std::string& value);
Option UploadIDMarker(const std::string& value);
Option EncodingType(const std::string& value);
Option VersionId(const std::string& value);

// An absent listener adds nothing.
Option Progress(std::shared_ptr<ProgressListener> listener);
Option Routines(int n);
Option CheckpointDir(bool isEnable, const std::string& dirPath);
Option KnownObject(std::int64_t size, const std::string& etag);
// The map receives the reply's headers; it must outlive the call.
Option GetResponseHeader(Header* respHeader);
Option DeleteObjectsQuiet(bool isQuiet);
Option StorageClass(const StorageClassType& value);

// The options of a whole transfer that travel with each part request, the
// completion, the abort and the HEAD of a copy source, in a fixed order;
// every other option is dropped.
std::vector<Option> ChoiceTransferPartOption(const std::vector<Option>& options);
std::vector<Option> ChoiceCompletePartOption(const std::vector<Option>& options);
std::vector<Option> ChoiceAbortPartOption(const std::vector<Option>& options);
std::vector<Option> ChoiceHeadObjectOption(const std::vector<Option>& options);

// Copies every header option into headers, replacing entries of the same key.
base::Result<void> handleOptions(std::map<std::string, std::string>& headers,
                                 const std::vector<Option>& options);
// The parameter options as query parameters.
base::Result<ParamMap> getRawParams(const std::vector<Option>& options);
// The value of the option param, or defaultVal when no option sets it.
base::Result<std::any> findOption(const std::vector<Option>& options, const std::string& param,
                                  std::any defaultVal);
// Whether an option sets the key, and its value when one does.
struct OptionLookup {
  bool isSet = false;
  std::any value;
};
base::Result<OptionLookup> isOptionSet(const std::vector<Option>& options,
                                       const std::string& option);
// The options, in order, without absent ones and without those that set strKey.
std::vector<Option> deleteOption(const std::vector<Option>& options, const std::string& strKey);

}  // namespace zib
