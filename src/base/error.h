// The error convention shared by every package.
//
// A function that can fail returns base::Result<T> (std::expected<T, Error>).
// An Error is a small value: a kind that callers branch on, the exact text the
// user sees, and optionally a package-specific detail (a server error's status,
// code and request id; a client error's cause) that callers reach with
// Error::detail<T>(). Errors are immutable once made and safe to copy between
// threads.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace base {

enum class ErrorKind {
  kUnknown,          // no more specific kind applies
  kInvalidArgument,  // the caller's input was refused before anything happened
  kNotFound,         // a file, key or object does not exist
  kIo,               // reading or writing a file or stream failed
  kParse,            // a document could not be read
  kConnect,          // a network connection could not be made
  kTimeout,          // a network peer did not answer in time
  kTls,              // the peer's certificate could not be verified
  kNetwork,          // any other transport failure
  kClient,           // a client-side error of the cloud-API client
  kServer,           // an error reply of a server
  kService,          // an error reply of the object storage
  kCancelled,        // the operation was stopped on purpose
};

// Package-specific payload of an Error; packages derive their own records.
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
};

class Error {
 public:
  Error(ErrorKind kind, std::string message, std::shared_ptr<const ErrorDetail> detail = nullptr)
      : kind_(kind), message_(std::move(message)), detail_(std::move(detail)) {}

  ErrorKind kind() const { return kind_; }
  // The user-facing text, exactly as it is printed.
  const std::string& message() const { return message_; }

  // The detail when it is a T, else nullptr.
  template <class T>
  const T* detail() const {
    return dynamic_cast<const T*>(detail_.get());
  }
  const std::shared_ptr<const ErrorDetail>& detail_ptr() const { return detail_; }

 private:
  ErrorKind kind_;
  std::string message_;
  std::shared_ptr<const ErrorDetail> detail_;
};

template <class T = void>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return base::Fail(kind, text);`.
inline std::unexpected<Error> Fail(ErrorKind kind, std::string message,
                                   std::shared_ptr<const ErrorDetail> detail = nullptr) {
  return std::unexpected<Error>(Error(kind, std::move(message), std::move(detail)));
}
inline std::unexpected<Error> Fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace base
