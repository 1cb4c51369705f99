// The request signature of the log service: HMAC-SHA1 over a canonical text
// of the method, content digest and type, date, the "x-log-" and "x-zot-"
// headers and the resource, and the Date header's text.
//
// Pure functions (nowRFC1123 reads the clock seam); safe from any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vyl {

// The header set of one request: name to one value, names as the operation
// wrote them.
using Header = std::map<std::string, std::string>;

// A URI ("/path?query") split the way the service reads it.
struct ParsedUri {
  std::string escapedPath;  // as it goes on the wire
  std::string rawQuery;     // after "?", as given
  bool hasQuery = false;
};
base::Result<ParsedUri> ParseUri(std::string_view uri);

// The string that signature() signs.
base::Result<std::string> StringToSign(std::string_view method, std::string_view uri,
                                       const Header& header);
// The base64 of HMAC-SHA1 keyed with the secret over StringToSign().
base::Result<std::string> signature(std::string_view accessKeySecret, std::string_view method,
                                    std::string_view uri, const Header& header);

// The current time in GMT: "Mon, 02 Jan 2006 15:04:05 GMT".
std::string nowRFC1123();

}  // namespace vyl
