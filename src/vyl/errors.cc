/*
 * Builds the failure values of the log client. A record is rendered to JSON for the error's text
 * and then attached to the same base::Error as a shared constant detail, so callers can print the
 * failure or get its fields back. Unexpected replies come in through BadResponse, local failures
 * through NewClientError. The fixed values are function-local statics, recognised by SameError
 * through their detail's address and not their text.
 */
#include "vyl/errors.h"

#include <memory>

#include "base/json.h"
#include "base/url.h"

namespace vyl {

namespace {

std::string Indented(const base::OrderedJson& record) {
  base::Result<std::string> text = base::MarshalIndent(record, "    ");
  return text ? *text : std::string();
}

// Marks a package value; its address is the value's identity.
struct PackageError : base::ErrorDetail {};

// Each call allocates a new detail and so a new identity. It must run once per value, which the
// static variables below ensure.
base::Error MakePackageError(std::string text) {
  return base::Error(base::ErrorKind::kUnknown, std::move(text),
                     std::make_shared<const PackageError>());
}

}  // namespace

std::string Error::String() const {
  return Indented({{"httpCode", HTTPCode},
                   {"errorCode", Code},
                   {"errorMessage", Message},
                   {"requestID", RequestID}});
}

std::string BadResponseError::String() const {
  // Starting from an explicit object makes a reply without headers print as {} and not as null.
  base::OrderedJson headers = base::OrderedJson::object();
  for (const auto& [name, values] : RespHeader) headers[name] = values;
  return Indented({{"RespBody", RespBody}, {"RespHeader", headers}, {"HTTPCode", HTTPCode}});
}

std::map<std::string, std::vector<std::string>> HeaderMap(const base::HttpResponse& reply) {
  std::map<std::string, std::vector<std::string>> headers;
  for (const base::HttpHeader& h : reply.headers) {
    // Spellings that differ only in case share one entry: "x-log-count" and "X-Log-Count" give one
    // name with two values.
    headers[base::CanonicalHeaderKey(h.name)].push_back(h.value);
  }
  return headers;
}

base::Error MakeError(Error record) {
  const base::ErrorKind kind =
      record.HTTPCode == -1 ? base::ErrorKind::kClient : base::ErrorKind::kServer;
  // The text must be made before the record is moved into the detail.
  std::string text = record.String();
  return base::Error(kind, std::move(text), std::make_shared<const Error>(std::move(record)));
}

base::Error MakeBadResponseError(BadResponseError record) {
  std::string text = record.String();
  return base::Error(base::ErrorKind::kServer, std::move(text),
                     std::make_shared<const BadResponseError>(std::move(record)));
}

base::Error BadResponse(const base::HttpResponse& reply) {
  BadResponseError bad;
  bad.RespBody = reply.body;
  bad.RespHeader = HeaderMap(reply);
  bad.HTTPCode = reply.status;
  return MakeBadResponseError(std::move(bad));
}

base::Error NewClientError(const base::Error& error) {
  // Keeps the service's status and request ID from being replaced by -1 and an empty ID. A
  // BadResponseError is not an Error, so it gets wrapped, with its JSON as the message.
  if (error.detail<Error>() != nullptr) return error;
  Error record;
  record.HTTPCode = -1;
  record.Code = "ClientError";
  record.Message = error.message();
  return MakeError(std::move(record));
}

base::Error NewClientError(std::string message) {
  // Only the text survives the wrapping; the result's kind is kClient.
  return NewClientError(base::Error(base::ErrorKind::kInvalidArgument, std::move(message)));
}

const base::Error& InvalidCompressError() {
  static const base::Error error = MakePackageError("Invalid Compress Type");
  return error;
}
const base::Error& ErrInvalidLengthLog() {
  static const base::Error error =
      MakePackageError("proto: negative length found during unmarshaling");
  return error;
}
const base::Error& ErrIntOverflowLog() {
  static const base::Error error = MakePackageError("proto: integer overflow");
  return error;
}
const base::Error& NoConfigFieldError() {
  static const base::Error error = MakePackageError("no this config field");
  return error;
}
const base::Error& InvalidTypeError() {
  static const base::Error error = MakePackageError("invalid config type");
  return error;
}
const base::Error& errSTSFetchHighFrequency() {
  static const base::Error error = MakePackageError("sts token fetch frequency is too high");
  return error;
}

bool SameError(const base::Error& a, const base::Error& b) {
  // The first test is needed because two errors without any detail would otherwise compare equal
  // through their null pointers.
  return a.detail<PackageError>() != nullptr && a.detail_ptr() == b.detail_ptr();
}

}  // namespace vyl
