/*
 * Turns an HTTP reply into a filled record. Unmarshal first has the response store status, headers
 * and body, then rejects a status outside 200-299, and only then parses the body and passes it to
 * the record's DecodeJson or DecodeXml. The raw reply data therefore stays readable in the record
 * even when Unmarshal returns an error.
 */
#include "cloudsdk/sdk/responses/responses.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "base/json.h"
#include "base/strconv.h"
#include "base/url.h"
#include "cloudsdk/sdk/errors/errors.h"

namespace cloudsdk::responses {

std::string CanonicalHeaderKey(std::string_view name) { return base::CanonicalHeaderKey(name); }

base::Result<void> BaseResponse::parseFromHttpResponse(base::HttpResponse httpResponse) {
  httpStatus = httpResponse.status;
  httpHeaders.clear();
  for (const base::HttpHeader& header : httpResponse.headers) {
    // Names that differ only in case share one entry: "x-a: 1" and "X-A: 2" become "X-A" with the
    // values 1 and 2.
    httpHeaders[CanonicalHeaderKey(header.name)].push_back(header.value);
  }
  httpContentString = std::move(httpResponse.body);
  // A moved-from string has an unspecified value, so it is cleared before the reply is kept; the
  // body then lives only in httpContentString.
  httpResponse.body.clear();
  originHttpResponse = std::move(httpResponse);
  return {};
}

std::string BaseResponse::String() const {
  std::string text = "HTTP/1.1 " + std::to_string(httpStatus);
  if (originHttpResponse && !originHttpResponse->reason.empty()) {
    text += " " + originHttpResponse->reason;
  }
  text += "\n";
  for (const auto& [name, values] : httpHeaders) {
    text += name + ": ";
    for (size_t i = 0; i < values.size(); ++i) text += (i ? ";" : "") + values[i];
    text += "\n";
  }
  return text + "\n" + httpContentString + "\n";
}

base::Result<void> BaseResponse::DecodeJson(const nlohmann::json&) { return {}; }

base::Result<void> BaseResponse::DecodeXml(const pugi::xml_node&) { return {}; }

std::shared_ptr<CommonResponse> NewCommonResponse() { return std::make_shared<CommonResponse>(); }

namespace {

// nullptr tells Unmarshal to skip decoding: the response is a CommonResponse or has no
// BaseResponse to decode into.
BaseResponse* DecodableRecord(ZotResponse& response) {
  if (dynamic_cast<CommonResponse*>(&response) != nullptr) return nullptr;
  return dynamic_cast<BaseResponse*>(&response);
}

base::Error JsonUnmarshalError(base::Error cause) {
  return errors::NewClientError(errors::JsonUnmarshalErrorCode,
                                std::string(errors::JsonUnmarshalErrorMessage), std::move(cause));
}

}  // namespace

base::Result<void> Unmarshal(ZotResponse& response, base::HttpResponse httpResponse,
                             std::string_view format) {
  if (auto parsed = response.parseFromHttpResponse(std::move(httpResponse)); !parsed) {
    return parsed;
  }
  // Checked before decoding, so an error document is not read as the typed record.
  if (!response.IsSuccess()) {
    return base::Fail(
        errors::NewServerError(response.GetHttpStatus(), response.GetHttpContentString(), ""));
  }
  BaseResponse* record = DecodableRecord(response);
  const std::string& body = response.GetHttpContentString();
  if (record == nullptr || body.empty()) return {};
  const std::string upper = base::ToUpperAscii(format);
  if (upper == "JSON") {
    base::Result<base::Json> parsed = base::ParseJson(body);
    if (!parsed) return base::Fail(JsonUnmarshalError(parsed.error()));
    const base::Json& document = *parsed;
    // null passes as a record without members. Any other non-object fails, and the message quotes
    // the first character of its dump: [1] gives "but found [".
    if (!document.is_object() && !document.is_null()) {
      return base::Fail(JsonUnmarshalError(base::Error(
          base::ErrorKind::kParse,
          "readObjectStart: expect { or n, but found " + document.dump().substr(0, 1))));
    }
    if (auto decoded = record->DecodeJson(document); !decoded) {
      return base::Fail(JsonUnmarshalError(decoded.error()));
    }
    return {};
  }
  if (upper == "XML") {
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_buffer(body.data(), body.size());
    // An XML failure keeps its plain parse error, whereas JSON failures are wrapped in a client
    // error with the unmarshal code.
    if (!result) return base::Fail(base::ErrorKind::kParse, result.description());
    return record->DecodeXml(document.document_element());
  }
  return {};
}

}  // namespace cloudsdk::responses
