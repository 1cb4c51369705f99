// The two error kinds of the cloud-API client, carried as details of a
// base::Error so that callers can branch on them:
//
//   if (const auto* server = err.detail<errors::ServerError>()) ... server->HttpStatus()
//
// A ClientError (kind kClient) is a failure found on the client's side, with a
// code of the "SDK." catalogue below; a ServerError (kind kServer) is a reply
// that counts as failed. The base::Error's text is the detail's Error().
// Details are immutable once wrapped in a base::Error and safe to share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cloudsdk/sdk/utils/string_map.h"

namespace cloudsdk::errors {

// What both kinds answer; ErrorText is the full text (the same as the
// base::Error's message).
class Error : public base::ErrorDetail {
 public:
  virtual std::string ErrorText() const = 0;
  virtual std::string ErrorCode() const = 0;
  virtual int HttpStatus() const = 0;
  virtual std::string Message() const = 0;
  // The error this one was made from, or nullptr.
  virtual const base::Error* OriginError() const = 0;
};

inline constexpr std::string_view DefaultClientErrorCode = "SDK.ClientError";

inline constexpr std::string_view UnsupportedParamPositionErrorCode =
    "SDK.UnsupportedParamPosition";
inline constexpr std::string_view UnsupportedParamPositionErrorMessage =
    "Specified param position (%s) is not supported, please upgrade sdk and retry";
inline constexpr std::string_view UnknownRequestTypeErrorCode = "SDK.UnknownRequestType";
inline constexpr std::string_view UnknownRequestTypeErrorMessage = "Unknown Request Type: %s";
inline constexpr std::string_view UnsupportedCredentialErrorCode = "SDK.UnsupportedCredential";
inline constexpr std::string_view UnsupportedCredentialErrorMessage =
    "Specified credential (type = %s) is not supported, please check";
inline constexpr std::string_view InvalidParamErrorCode = "SDK.InvalidParam";
inline constexpr std::string_view AssumeRoleSessionDurationErrorMessage =
    "Assume Role session duration should be in the range of 15min - 1Hr";
inline constexpr std::string_view KeyPairSessionDurationErrorMessage =
    "Key Pair session duration should be in the range of 15min - 1Hr";
inline constexpr std::string_view CanNotResolveEndpointErrorCode = "SDK.CanNotResolveEndpoint";
inline constexpr std::string_view CanNotResolveEndpointErrorMessage =
    "Can not resolve endpoint(param = %s), please check your accessKey with secret, and read the "
    "user guide\n %s";
inline constexpr std::string_view TimeoutErrorCode = "SDK.TimeoutError";
inline constexpr std::string_view TimeoutErrorMessage =
    "The request timed out %s times(%s for retry), perhaps we should have the threshold raised a "
    "little?";
inline constexpr std::string_view AsyncFunctionNotEnabledCode = "SDK.AsyncFunctionNotEnabled";
inline constexpr std::string_view AsyncFunctionNotEnabledMessage =
    "Async function is not enabled in client, please invoke 'client.EnableAsync' function";
inline constexpr std::string_view JsonUnmarshalErrorCode = "SDK.JsonUnmarshalError";
inline constexpr std::string_view JsonUnmarshalErrorMessage =
    "Failed to unmarshal response, but you can get the data via response.GetHttpStatusCode() and "
    "response.GetHttpContentString()";

class ClientError : public Error {
 public:
  std::string errorCode;
  std::string message;
  std::shared_ptr<const base::Error> originError;

  // "[code] message", then "\ncaused by:\n" and the cause's text when there is one.
  std::string ErrorText() const override;
  std::string ErrorCode() const override;
  int HttpStatus() const override { return 400; }
  std::string Message() const override { return message; }
  const base::Error* OriginError() const override { return originError.get(); }
  std::string String() const { return ErrorText(); }
};

// A base::Error of kind kClient over a ClientError with these fields.
base::Error NewClientError(std::string_view code, std::string message,
                           std::optional<base::Error> cause = std::nullopt);

class ServerError : public Error {
 public:
  int httpStatus = 0;
  std::string requestId;
  std::string hostId;
  std::string errorCode;
  std::string recommend;
  std::string message;
  std::string comment;

  const std::string& Comment() const { return comment; }
  std::string ErrorText() const override;
  std::string ErrorCode() const override { return errorCode; }
  const std::string& HostId() const { return hostId; }
  int HttpStatus() const override { return httpStatus; }
  std::string Message() const override { return message; }
  const base::Error* OriginError() const override { return nullptr; }
  const std::string& Recommend() const { return recommend; }
  const std::string& RequestId() const { return requestId; }
};

// A base::Error of kind kServer over the record.
base::Error ToError(ServerError server);

// The server error of a failed reply: status, body and comment, with the
// members "RequestId", "HostId", "Code", "Recommend" and "Message" of a JSON
// object body taken over.
base::Error NewServerError(int httpStatus, std::string_view responseContent,
                           std::string_view comment);

// Adds advice to a server error; true when it dealt with the error.
class ServerErrorWrapper {
 public:
  virtual ~ServerErrorWrapper() = default;
  virtual bool tryWrap(ServerError& error, const utils::StringMap& wrapInfo) const = 0;
};

class SignatureDostNotMatchWrapper : public ServerErrorWrapper {
 public:
  bool tryWrap(ServerError& error, const utils::StringMap& wrapInfo) const override;
};

// Where the advice for a signature mismatch that looks like a fault of this
// client sends the user.
extern std::string issueTrackerAddress;

// Runs the wrappers over a server error; any other error comes back unchanged.
base::Error WrapServerError(const base::Error& originError, const utils::StringMap& wrapInfo);

}  // namespace cloudsdk::errors
