// What the log service checks of a request, written apart from the client:
// the string it signs, the HMAC-SHA1 over it and the body's MD5.
#pragma once

#include <string>
#include <string_view>

#include "fakes/vyl/server.h"

namespace fakes::vyl {

// The method, Content-MD5, Content-Type, Date, the sorted "x-log-" and
// "x-zot-" headers and the resource with its decoded, sorted query.
std::string CanonicalString(const RecordedRequest& request);
// The base64 HMAC-SHA1 of the canonical string keyed with key.
std::string ExpectedSignature(const RecordedRequest& request, const std::string& key);
// The MD5 of the bytes as 32 upper-case hexadecimal digits.
std::string Md5Hex(std::string_view bytes);
// The decoded query, each key with its values in order.
std::multimap<std::string, std::string> QueryValues(std::string_view rawQuery);

}  // namespace fakes::vyl
