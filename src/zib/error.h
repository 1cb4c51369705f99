// The errors of the object-storage client, each a base::Error whose text
// begins with "zib: " and whose detail callers test: ServiceError (the
// service's error document, by Code and StatusCode), UnexpectedStatusCodeError
// (a status outside an operation's list) and CRCCheckError (the CRC-64 of a
// transfer differs from the service's). Immutable values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zib {

struct ServiceError : base::ErrorDetail {
  std::string XMLName;
  std::string Code;
  std::string Message;
  std::string RequestID;
  std::string HostID;
  std::string Endpoint;
  std::string RawMessage;  // the whole reply body
  int StatusCode = 0;

  std::string Error() const;
};

struct UnexpectedStatusCodeError : base::ErrorDetail {
  std::vector<int> allowed;
  int got = 0;

  int Got() const { return got; }
  std::string Error() const;
};

struct CRCCheckError : base::ErrorDetail {
  std::uint64_t clientCRC = 0;
  std::uint64_t serverCRC = 0;
  std::string operation;
  std::string requestID;

  std::string Error() const;
};

// The errors as base::Error values (kinds kService, kService and kIo).
base::Error MakeServiceError(ServiceError detail);
base::Error MakeUnexpectedStatusCodeError(std::vector<int> allowed, int got);
base::Error MakeCRCCheckError(std::uint64_t clientCRC, std::uint64_t serverCRC,
                              std::string operation, std::string requestID);

// Whether err is the service's answer that the object is not there: a
// ServiceError of status 404 (a HEAD's reply has no document to say more).
bool IsNotFound(const base::Error& err);

// None when respCode is allowed, else an UnexpectedStatusCodeError.
base::Result<void> checkRespCode(int respCode, const std::vector<int>& allowed);

// Reads an error document (root element "Error"); fails when body is no XML
// or its root is another element.
base::Result<ServiceError> serviceErrFromXML(std::string_view body, int statusCode,
                                             const std::string& requestID);

// The standard reason phrase of a status, "" for a code without one.
std::string StatusText(int code);

}  // namespace zib
