/*
 * Builds the client and server errors and turns them into base::Error values whose text is
 * rendered once, at wrapping time. NewServerError reads what it can from a failed reply's body;
 * WrapServerError later copies such a record, lets the wrappers add advice and wraps the copy
 * again, so that the new text includes the advice. NewClientError can nest a cause, whose text is
 * appended to its own.
 */
#include "cloudsdk/sdk/errors/errors.h"

#include <cmath>
#include <limits>
#include <vector>

#include "base/console.h"
#include "base/json.h"
#include "cloudsdk/sdk/utils/debug.h"

namespace cloudsdk::errors {

std::string ClientError::ErrorCode() const {
  return errorCode.empty() ? std::string(DefaultClientErrorCode) : errorCode;
}

std::string ClientError::ErrorText() const {
  std::string text = "[" + ErrorCode() + "] " + message;
  if (originError) text += "\ncaused by:\n" + originError->message();
  return text;
}

base::Error NewClientError(std::string_view code, std::string message,
                           std::optional<base::Error> cause) {
  auto detail = std::make_shared<ClientError>();
  detail->errorCode = std::string(code);
  detail->message = std::move(message);
  if (cause) detail->originError = std::make_shared<const base::Error>(std::move(*cause));
  // Rendered before detail is moved into the Error, and after the cause is set, so the text
  // includes it.
  std::string text = detail->ErrorText();
  return base::Error(base::ErrorKind::kClient, std::move(text), std::move(detail));
}

std::string ServerError::ErrorText() const {
  return "SDK.ServerError\nErrorCode: " + errorCode + "\nRecommend: " + comment + recommend +
         "\nRequestId: " + requestId + "\nMessage: " + message;
}

base::Error ToError(ServerError server) {
  // The text must be taken first, because the return expression moves the record away.
  std::string text = server.ErrorText();
  return base::Error(base::ErrorKind::kServer, std::move(text),
                     std::make_shared<const ServerError>(std::move(server)));
}

namespace {

// A JSON number cut toward zero, as decimal text; beyond 64 bits the nearest limit.
std::string NumberCode(const nlohmann::json& value) {
  // is_number_integer() is also true for unsigned values, so they are excluded here and clamped
  // below, where a value above the int64 maximum would not fit.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    return std::to_string(value.get<std::int64_t>());
  }
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return std::to_string(u > kMax ? std::numeric_limits<std::int64_t>::max()
                                   : static_cast<std::int64_t>(u));
  }
  const double d = std::trunc(value.get<double>());
  // As a double this literal rounds up to 2^63, one past the int64 maximum, so >= stops each value
  // the cast below could not hold. In range the fraction is dropped: 404.9 gives "404" and -1.5
  // gives "-1".
  if (d >= 9223372036854775807.0) return std::to_string(std::numeric_limits<std::int64_t>::max());
  if (d <= -9223372036854775808.0) return std::to_string(std::numeric_limits<std::int64_t>::min());
  return std::to_string(static_cast<std::int64_t>(d));
}

void TakeText(const nlohmann::json& body, const char* member, std::string& field) {
  const auto it = body.find(member);
  // A missing member or one that is not a string leaves the field as it was, which is how the raw
  // body survives as the message.
  if (it != body.end() && it->is_string()) field = it->get<std::string>();
}

}  // namespace

base::Error NewServerError(int httpStatus, std::string_view responseContent,
                           std::string_view comment) {
  ServerError server;
  server.httpStatus = httpStatus;
  // The whole body is the message until a string "Message" member replaces it, so a reply that is
  // not a JSON object is still shown in full.
  server.message = std::string(responseContent);
  server.comment = std::string(comment);
  const base::Result<base::Json> parsed = base::ParseJson(responseContent);
  if (parsed && parsed->is_object()) {
    const base::Json& body = *parsed;
    TakeText(body, "RequestId", server.requestId);
    TakeText(body, "HostId", server.hostId);
    TakeText(body, "Recommend", server.recommend);
    TakeText(body, "Message", server.message);
    // A string code is taken as it is and a number as integer text. A missing or null code leaves
    // errorCode empty, while a boolean, array or object becomes "-1" and is printed to the
    // console.
    const auto code = body.find("Code");
    if (code != body.end() && !code->is_null()) {
      if (code->is_string()) {
        server.errorCode = code->get<std::string>();
      } else if (code->is_number()) {
        server.errorCode = NumberCode(*code);
      } else {
        server.errorCode = "-1";
        const std::string shown =
            base::WriteJson(*code, {.escape_html = false}).value_or(code->dump());
        base::Out() << "bad error code format: " << shown << "\n";
      }
    }
  }
  return ToError(std::move(server));
}

std::string issueTrackerAddress = "https://github.com/vemo/cloudsdk/issues";

// Handles the two signature error codes, and only when wrapInfo holds the string this client
// signed. It compares that string with the one quoted in the server's message: equal strings mean
// both sides signed the same text, which points to the secret; different strings point to how the
// client built its text. Without the marker in the message no advice is added, yet the result is
// still true.
bool SignatureDostNotMatchWrapper::tryWrap(ServerError& error,
                                           const utils::StringMap& wrapInfo) const {
  static constexpr std::string_view kMarker = "server string to sign is:";
  const auto it = wrapInfo.find("StringToSign");
  const std::string clientStringToSign = it == wrapInfo.end() ? "" : it->second;
  if ((error.errorCode != "SignatureDoesNotMatch" && error.errorCode != "IncompleteSignature") ||
      clientStringToSign.empty()) {
    return false;
  }
  const size_t first = error.message.find(kMarker);
  if (first != std::string::npos) {
    const size_t start = first + kMarker.size();
    const size_t next = error.message.find(kMarker, start);
    // The server's string runs from the end of the first marker to the next marker, or to the end
    // of the message. With "server string to sign is:GET&a" it is "GET&a"; the comparison is
    // exact, so even a trailing space counts as a difference.
    const std::string serverStringToSign =
        error.message.substr(start, next == std::string::npos ? std::string::npos : next - start);
    if (serverStringToSign == clientStringToSign) {
      error.recommend = "InvalidAccessKeySecret: Please check you AccessKeySecret";
    } else {
      utils::SdkDebug()("Client StringToSign: %s", clientStringToSign);
      utils::SdkDebug()("Server StringToSign: %s", serverStringToSign);
      error.recommend =
          "This may be a bug with the SDK and we hope you can submit this question in the issue "
          "tracker (" +
          issueTrackerAddress + "), thanks very much";
    }
  }
  return true;
}

base::Error WrapServerError(const base::Error& originError, const utils::StringMap& wrapInfo) {
  const auto* server = originError.detail<ServerError>();
  if (server == nullptr) return originError;
  static const SignatureDostNotMatchWrapper kSignatureWrapper;
  static const std::vector<const ServerErrorWrapper*> kWrappers = {&kSignatureWrapper};
  // Details are shared and const, so the wrappers work on a copy and originError keeps its own
  // text.
  ServerError wrapped = *server;
  for (const ServerErrorWrapper* wrapper : kWrappers) {
    // The first wrapper that returns true ends the loop, so the order in kWrappers sets priority.
    if (wrapper->tryWrap(wrapped, wrapInfo)) break;
  }
  return ToError(std::move(wrapped));
}

}  // namespace cloudsdk::errors
