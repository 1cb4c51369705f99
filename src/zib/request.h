// The request and header records that the pipeline builds, signs and sends:
// query parameters (a key with a text or with no value), header maps with
// names in canonical form, and one outgoing request. Plain values, owned by
// the one request they describe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"

namespace zib {

// Query parameters; a key without a value is written bare ("acl").
using ParamMap = std::map<std::string, std::optional<std::string>>;

// Header names in canonical form (base::CanonicalHeaderKey), each with its values.
using Header = std::map<std::string, std::vector<std::string>>;

// The first value of the header (its name brought into canonical form), or "".
std::string HeaderGet(const Header& header, std::string_view name);
// Sets the header to one value, replacing any before.
void HeaderSet(Header& header, std::string_view name, std::string value);

// The parts of a request URL as they are sent and logged.
struct RequestURL {
  std::string Scheme;
  std::string Host;
  std::string Path;         // unescaped
  std::string EscapedPath;  // as sent
  std::string RawQuery;     // as sent, without "?"

  std::string String() const;
};

struct Request {
  std::string Method;
  RequestURL URL;
  zib::Header Header;
  std::int64_t ContentLength = 0;
  // The body source as it is sent; not owned.
  base::ByteSource* Body = nullptr;
};

}  // namespace zib
