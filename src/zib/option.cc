/*
 * Builds options as closures and reads them back. A factory only captures a key, a value and a
 * kind; nothing is recorded until a reader runs the list, front to back, into a fresh map. The
 * readers then pick entries by kind (headers, query parameters) or by key. The map is keyed by
 * name alone, so the three kinds share one set of names and a later option replaces an earlier one
 * of another kind too. The Choice functions look up selected keys and build new options from the
 * values found.
 */
#include "zib/option.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "base/strconv.h"

namespace zib {
namespace {

// The closure is not mutable, so each run copies the captured value into the map. One option can
// therefore be applied many times, which the lookups below rely on.
Option setOption(const std::string& key, std::any value, const optionType& type) {
  return [key, value = std::move(value), type](OptionMap& options) -> base::Result<void> {
    options[key] = {value, type};
    return {};
  };
}

// Stops at the first option that fails and drops the entries gathered so far, so callers get a
// complete map or an error.
base::Result<OptionMap> applyOptions(const std::vector<Option>& options) {
  OptionMap applied;
  for (const Option& option : options) {
    // Calling an empty std::function would throw std::bad_function_call.
    if (!option) continue;
    if (base::Result<void> result = option(applied); !result) return base::Fail(result.error());
  }
  return applied;
}

// Narrows the half-open range [begin, end) from both sides; text of white space alone ends with
// begin == end and gives "". The casts matter because isspace is undefined for negative char
// values.
std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

// The value must be stored as a std::string: handleOptions casts it back by value, which throws
// for any other type. The same holds for addParam and getRawParams.
Option setHeader(const std::string& key, std::string value) {
  return setOption(key, std::move(value), optionHTTP);
}
Option addParam(const std::string& key, std::string value) {
  return setOption(key, std::move(value), optionParam);
}
// Only an any without a value counts as absent here. One that holds a null pointer has a value and
// is recorded.
Option addArg(const std::string& key, std::any value) {
  if (!value.has_value()) return nullptr;
  return setOption(key, std::move(value), optionArg);
}

Option ContentType(const std::string& value) { return setHeader("Content-Type", value); }
Option ContentLength(std::int64_t length) {
  return setHeader("Content-Length", std::to_string(length));
}
Option CacheControl(const std::string& value) { return setHeader("Cache-Control", value); }
Option ContentDisposition(const std::string& value) {
  return setHeader("Content-Disposition", value);
}
Option ContentEncoding(const std::string& value) { return setHeader("Content-Encoding", value); }
Option ContentMD5(const std::string& value) { return setHeader("Content-MD5", value); }
Option Expires(base::SystemTime t) { return setHeader("Expires", base::FormatHttpDate(t)); }
// Both ends are inclusive: 0 and 99 give "bytes=0-99", which is 100 bytes.
Option Range(std::int64_t start, std::int64_t end) {
  return setHeader("Range", "bytes=" + std::to_string(start) + "-" + std::to_string(end));
}
Option NormalizedRange(const std::string& nr) { return setHeader("Range", "bytes=" + Trim(nr)); }
Option AcceptEncoding(const std::string& value) { return setHeader("Accept-Encoding", value); }
Option CopySource(const std::string& sourceBucket, const std::string& sourceObject) {
  return setHeader("X-Zib-Copy-Source", "/" + sourceBucket + "/" + sourceObject);
}
// Uses the same key as CopySource, so whichever of the two comes later in a list replaces the
// other.
Option CopySourceVersion(const std::string& sourceBucket, const std::string& sourceObject,
                         const std::string& versionId) {
  return setHeader("X-Zib-Copy-Source",
                   "/" + sourceBucket + "/" + sourceObject + "?versionId=" + versionId);
}
// Converts a start and a length to an inclusive end: start 100 and size 50 give "bytes=100-149".
Option CopySourceRange(std::int64_t startPosition, std::int64_t partSize) {
  return setHeader("X-Zib-Copy-Source-Range", "bytes=" + std::to_string(startPosition) + "-" +
                                                  std::to_string(startPosition + partSize - 1));
}
Option MetadataDirective(const std::string& directive) {
  return setHeader("X-Zib-Metadata-Directive", directive);
}
Option ServerSideEncryption(const std::string& value) {
  return setHeader("X-Zib-Server-Side-Encryption", value);
}
Option ObjectACL(const ACLType& acl) { return setHeader("X-Zib-Object-Acl", acl); }
Option ACL(const ACLType& acl) { return setHeader("X-Zib-Acl", acl); }
Option Origin(const std::string& value) { return setHeader("Origin", value); }
Option ObjectStorageClass(const StorageClassType& storageClass) {
  return setHeader("X-Zib-Storage-Class", storageClass);
}
// The key becomes part of the header name, so entries with different keys stand side by side in
// the map.
Option Meta(const std::string& key, const std::string& value) {
  return setHeader("X-Zib-Meta-" + key, value);
}
Option RequestPayer(const std::string& payerType) {
  return setHeader("X-Zib-Request-Payer", base::ToLowerAscii(payerType));
}
Option TrafficLimitHeader(std::int64_t value) {
  return setHeader("X-Zib-Traffic-Limit", std::to_string(value));
}
Option ForbidOverWrite(bool forbidWrite) {
  return setHeader("X-Zib-Forbid-Overwrite", forbidWrite ? "true" : "false");
}
Option Callback(const std::string& callback) { return setHeader("X-Zib-Callback", callback); }
Option CallbackVar(const std::string& callbackVar) {
  return setHeader("X-Zib-Callback-Var", callbackVar);
}

Option Prefix(const std::string& value) { return addParam("prefix", value); }
Option Marker(const std::string& value) { return addParam("marker", value); }
Option Delimiter(const std::string& value) { return addParam("delimiter", value); }
Option KeyMarker(const std::string& value) { return addParam("key-marker", value); }
Option UploadIDMarker(const std::string& value) { return addParam("upload-id-marker", value); }
Option EncodingType(const std::string& value) { return addParam("encoding-type", value); }
Option VersionId(const std::string& value) { return addParam("versionId", value); }

Option Progress(std::shared_ptr<ProgressListener> listener) {
  // Needed besides the check in addArg: an any that holds an empty shared_ptr still has a value
  // and would be recorded.
  if (!listener) return nullptr;
  return addArg("x-progress-listener", std::move(listener));
}
// Stored as an int; a reader must cast to exactly that type, since any_cast does no numeric
// conversion.
Option Routines(int n) { return addArg("x-routine-num", n); }
Option CheckpointDir(bool isEnable, const std::string& dirPath) {
  return addArg("x-cp-config", cpConfig{isEnable, "", dirPath});
}
Option KnownObject(std::int64_t size, const std::string& etag) {
  return addArg("x-known-object", knownObject{size, etag});
}
// Records the pointer, not the map, so that storeResponseHeader can fill the caller's own object.
Option GetResponseHeader(Header* respHeader) { return addArg("x-response-header", respHeader); }
Option DeleteObjectsQuiet(bool isQuiet) { return addArg("delete-objects-quiet", isQuiet); }
// A local argument, which handleOptions passes over; ObjectStorageClass is the one that makes a
// header.
Option StorageClass(const StorageClassType& value) { return addArg("storage-class", value); }

namespace {

// One row of a choice: the key searched and the option made from its value.
struct choiceRow {
  const char* key;
  std::function<Option(const std::any&)> make;
};

// Gives "" for a value that is not a std::string, where a cast by value would throw.
std::string Text(const std::any& value) {
  const std::string* text = std::any_cast<std::string>(&value);
  return text != nullptr ? *text : "";
}

// This cast throws unless the value is exactly a shared_ptr<ProgressListener>, the type that
// Progress stores; a pointer to a derived listener would not match.
const choiceRow kListenerRow{"x-progress-listener", [](const std::any& v) {
                               return Progress(std::any_cast<std::shared_ptr<ProgressListener>>(v));
                             }};
const choiceRow kPayerRow{"X-Zib-Request-Payer",
                          [](const std::any& v) { return RequestPayer(Text(v)); }};
const choiceRow kVersionRow{"versionId", [](const std::any& v) { return VersionId(Text(v)); }};
const choiceRow kResponseHeaderRow{"x-response-header", [](const std::any& v) {
                                     return GetResponseHeader(std::any_cast<Header*>(v));
                                   }};

// The result follows the order of rows, not of options, and has at most one option per row, made
// from the last value set for its key. Each row applies the whole list again through isOptionSet.
std::vector<Option> choose(const std::vector<Option>& options,
                           std::initializer_list<choiceRow> rows) {
  std::vector<Option> chosen;
  for (const choiceRow& row : rows) {
    base::Result<OptionLookup> found = isOptionSet(options, row.key);
    if (found && found->isSet) chosen.push_back(row.make(found->value));
  }
  return chosen;
}

}  // namespace

std::vector<Option> ChoiceTransferPartOption(const std::vector<Option>& options) {
  // The limit was stored as text, so it is parsed and formatted again: "8192" becomes 8192 and
  // then "8192". Text that does not parse gives 0.
  const choiceRow trafficLimit{"X-Zib-Traffic-Limit", [](const std::any& v) {
                                 return TrafficLimitHeader(base::ParseInt(Text(v)).value_or(0));
                               }};
  return choose(options, {kListenerRow, kPayerRow, kVersionRow, trafficLimit, kResponseHeaderRow});
}

std::vector<Option> ChoiceCompletePartOption(const std::vector<Option>& options) {
  const choiceRow acl{"X-Zib-Object-Acl", [](const std::any& v) { return ObjectACL(Text(v)); }};
  const choiceRow callback{"X-Zib-Callback", [](const std::any& v) { return Callback(Text(v)); }};
  const choiceRow callbackVar{"X-Zib-Callback-Var",
                              [](const std::any& v) { return CallbackVar(Text(v)); }};
  // Turns the stored text back into a bool; anything but the exact "true" becomes "false".
  const choiceRow forbid{"X-Zib-Forbid-Overwrite",
                         [](const std::any& v) { return ForbidOverWrite(Text(v) == "true"); }};
  return choose(options,
                {kListenerRow, kPayerRow, acl, callback, callbackVar, kResponseHeaderRow, forbid});
}

std::vector<Option> ChoiceAbortPartOption(const std::vector<Option>& options) {
  return choose(options, {kPayerRow, kResponseHeaderRow});
}

// Carries versionId, so that the HEAD asks about the same version of the source that the parts
// copy.
std::vector<Option> ChoiceHeadObjectOption(const std::vector<Option>& options) {
  return choose(options, {kPayerRow, kVersionRow, kResponseHeaderRow});
}

base::Result<void> handleOptions(std::map<std::string, std::string>& headers,
                                 const std::vector<Option>& options) {
  // The options are applied to a map of their own first, so a failing one leaves headers
  // untouched.
  base::Result<OptionMap> applied = applyOptions(options);
  if (!applied) return base::Fail(applied.error());
  for (const auto& [key, value] : *applied) {
    // Keys are compared byte by byte, so "Content-Type" and "content-type" would be two entries.
    if (value.Type == optionHTTP) headers[key] = std::any_cast<std::string>(value.Value);
  }
  return {};
}

base::Result<ParamMap> getRawParams(const std::vector<Option>& options) {
  base::Result<OptionMap> applied = applyOptions(options);
  if (!applied) return base::Fail(applied.error());
  ParamMap params;
  for (const auto& [key, value] : *applied) {
    if (value.Type == optionParam) params[key] = std::any_cast<std::string>(value.Value);
  }
  return params;
}

// Looks at the key alone, whatever the option's kind. A caller cannot tell a default from an equal
// value that was set; isOptionSet can.
base::Result<std::any> findOption(const std::vector<Option>& options, const std::string& param,
                                  std::any defaultVal) {
  base::Result<OptionMap> applied = applyOptions(options);
  if (!applied) return base::Fail(applied.error());
  auto it = applied->find(param);
  if (it == applied->end()) return defaultVal;
  return it->second.Value;
}

base::Result<OptionLookup> isOptionSet(const std::vector<Option>& options,
                                       const std::string& option) {
  base::Result<OptionMap> applied = applyOptions(options);
  if (!applied) return base::Fail(applied.error());
  auto it = applied->find(option);
  if (it == applied->end()) return OptionLookup{};
  // Copies the value, as the map it sits in ends with this call.
  return OptionLookup{true, it->second.Value};
}

// An option does not reveal its key, so each one is run and the map is then asked whether strKey
// appeared. Erasing it at once resets the test for the next option, so duplicates go too: a,
// versionId=1, b, versionId=2 leaves a, b. An option that fails without setting strKey stays in
// the list, where a later run reports its error.
std::vector<Option> deleteOption(const std::vector<Option>& options, const std::string& strKey) {
  OptionMap applied;
  std::vector<Option> kept;
  for (const Option& option : options) {
    if (!option) continue;
    (void)option(applied);
    if (applied.erase(strKey) > 0) continue;
    kept.push_back(option);
  }
  return kept;
}

}  // namespace zib
