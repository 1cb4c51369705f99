/*
 * Builds the client's errors and lets callers test them by type. A failed reply has two ways in:
 * serviceErrFromXML turns an error document into a ServiceError that MakeServiceError can wrap,
 * while checkRespCode compares a bare status with an allowed list and wraps a mismatch itself.
 * Each Make function renders its detail's text once and stores it with the detail in a
 * base::Error, so IsNotFound can test the typed detail without parsing text. No state is kept
 * between calls.
 */
#include "zib/error.h"

#include <fmt/format.h>

#include <algorithm>
#include <pugixml.hpp>
#include <utility>

namespace zib {

std::string ServiceError::Error() const {
  std::string text = fmt::format(
      "zib: service returned error: StatusCode={}, ErrorCode={}, ErrorMessage=\"{}\", RequestId={}",
      StatusCode, Code, Message, RequestID);
  // The endpoint is optional in the error document; without one the text ends at the request id.
  if (!Endpoint.empty()) text += ", Endpoint=" + Endpoint;
  return text;
}

std::string UnexpectedStatusCodeError::Error() const {
  auto status = [](int code) { return fmt::format("{} {}", code, StatusText(code)); };
  std::string expected;
  // Allowed codes 200 and 206 with a 404 received give "404 Not Found; was expecting 200 OK or 206
  // Partial Content".
  for (int code : allowed) {
    if (!expected.empty()) expected += " or ";
    expected += status(code);
  }
  return fmt::format("zib: status code from service response is {}; was expecting {}", status(got),
                     expected);
}

std::string CRCCheckError::Error() const {
  return fmt::format(
      "zib: the crc of {} is inconsistent, client {} but server {}; request id is {}", operation,
      clientCRC, serverCRC, requestID);
}

base::Error MakeServiceError(ServiceError detail) {
  // The text has to be rendered before detail is moved into the shared copy, which would leave its
  // strings unspecified.
  std::string text = detail.Error();
  return base::Error(base::ErrorKind::kService, text,
                     std::make_shared<ServiceError>(std::move(detail)));
}

base::Error MakeUnexpectedStatusCodeError(std::vector<int> allowed, int got) {
  auto detail = std::make_shared<UnexpectedStatusCodeError>();
  detail->allowed = std::move(allowed);
  detail->got = got;
  // detail is passed by copy, not moved, so it stays valid for the Error() call whichever argument
  // is evaluated first.
  return base::Error(base::ErrorKind::kService, detail->Error(), detail);
}

base::Error MakeCRCCheckError(std::uint64_t clientCRC, std::uint64_t serverCRC,
                              std::string operation, std::string requestID) {
  auto detail = std::make_shared<CRCCheckError>();
  detail->clientCRC = clientCRC;
  detail->serverCRC = serverCRC;
  detail->operation = std::move(operation);
  detail->requestID = std::move(requestID);
  // Unlike the other two this is kIo, so code that looks only at the kind sees a failed transfer,
  // not a refusal by the service.
  return base::Error(base::ErrorKind::kIo, detail->Error(), detail);
}

bool IsNotFound(const base::Error& err) {
  // The pointer is null for an error with another detail, so an UnexpectedStatusCodeError that got
  // 404 does not count as not found.
  const ServiceError* service = err.detail<ServiceError>();
  return service != nullptr && service->StatusCode == 404;
}

base::Result<void> checkRespCode(int respCode, const std::vector<int>& allowed) {
  // An empty list allows nothing: every code then fails.
  if (std::find(allowed.begin(), allowed.end(), respCode) != allowed.end()) return {};
  return base::Fail(MakeUnexpectedStatusCodeError(allowed, respCode));
}

// The status and request id come from the caller, not from the document, so they are set even when
// the body leaves them out.
base::Result<ServiceError> serviceErrFromXML(std::string_view body, int statusCode,
                                             const std::string& requestID) {
  pugi::xml_document document;
  pugi::xml_parse_result parsed = document.load_buffer(body.data(), body.size());
  // An empty body also ends here, since pugixml reports a document without a root element as a
  // parse failure.
  if (!parsed) return base::Fail(base::ErrorKind::kParse, parsed.description());
  pugi::xml_node root = document.document_element();
  // Well-formed XML of another kind, such as an XHTML page from a proxy, must not pass as a
  // ServiceError with blank fields.
  if (std::string_view(root.name()) != "Error") {
    return base::Fail(base::ErrorKind::kParse,
                      fmt::format("expected element type <Error> but have <{}>", root.name()));
  }
  ServiceError error;
  error.XMLName = root.name();
  // child_value gives "" for an absent element, so a missing field stays empty and does not fail
  // the parse.
  error.Code = root.child_value("Code");
  error.Message = root.child_value("Message");
  error.RequestID = requestID;
  error.HostID = root.child_value("HostId");
  error.Endpoint = root.child_value("Endpoint");
  // Copied, because body is only a view of the caller's buffer.
  error.RawMessage = std::string(body);
  error.StatusCode = statusCode;
  return error;
}

std::string StatusText(int code) {
  static constexpr std::pair<int, std::string_view> kTexts[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Request Entity Too Large"},
      {414, "Request URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Requested Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // A linear scan is enough for so short a table, and the entries need no particular order for it.
  for (const auto& [known, text] : kTexts) {
    if (known == code) return std::string(text);
  }
  return "";
}

}  // namespace zib
