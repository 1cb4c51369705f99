// The parts of an absolute URL that the send needs, with the checks a URL
// parser makes (a proxy setting that fails them fails every send).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace cloudsdk::sdk {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // as written, with the port when there is one
  std::string path;    // "/" when empty
  std::string rawQuery;
};

base::Result<UrlParts> ParseUrl(std::string_view url);

// The URL with an empty port ("host:/path") dropped, so the scheme's default applies.
std::string RemoveEmptyPort(std::string_view url);

}  // namespace cloudsdk::sdk
