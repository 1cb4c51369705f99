// The two error kinds every operation of the log client returns, as details
// of base::Error, and the package's fixed error values.
//
// An Error is the service's error document, or a failure inside the client
// (HTTPCode -1, Code "ClientError"); a BadResponseError is a reply that is not
// what was expected. The text of a base::Error carrying either is the
// record's indented JSON. All values are immutable and safe to share between
// threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/http.h"

namespace vyl {

struct Error : base::ErrorDetail {
  std::int32_t HTTPCode = 0;
  std::string Code;
  std::string Message;
  std::string RequestID;

  // The record as JSON indented by four blanks ("" when it cannot be written).
  std::string String() const;
};

struct BadResponseError : base::ErrorDetail {
  std::string RespBody;
  // Header names in canonical form, each with its values in arrival order.
  std::map<std::string, std::vector<std::string>> RespHeader;
  int HTTPCode = 0;

  std::string String() const;
};

// The headers of a reply as BadResponseError keeps them.
std::map<std::string, std::vector<std::string>> HeaderMap(const base::HttpResponse& reply);

// A base::Error carrying the record, its text the record's JSON.
base::Error MakeError(Error record);
base::Error MakeBadResponseError(BadResponseError record);
// The reply as a BadResponseError: its body, headers and status.
base::Error BadResponse(const base::HttpResponse& reply);

// An Error comes back as it is (the same record); any other failure becomes
// an Error with -1, "ClientError" and the failure's text.
base::Error NewClientError(const base::Error& error);
// NewClientError of a plain failure with this text.
base::Error NewClientError(std::string message);

// A result that carries what was made so far beside the failure, for the
// operations that return both.
template <class T>
struct WithError {
  T value{};
  std::optional<base::Error> error;
};

// The package's error values; each call returns the very same value, so
// SameError tells them apart from look-alikes.
const base::Error& InvalidCompressError();
const base::Error& ErrInvalidLengthLog();
const base::Error& ErrIntOverflowLog();
const base::Error& NoConfigFieldError();
const base::Error& InvalidTypeError();
const base::Error& errSTSFetchHighFrequency();
// True when both come from the same package value.
bool SameError(const base::Error& a, const base::Error& b);

}  // namespace vyl
