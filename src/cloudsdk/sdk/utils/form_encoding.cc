/*
 * Joins escaped keys and values into form text: a = "1 2" and b = "" give "a=1+2&b=".
 */
#include "cloudsdk/sdk/utils/form_encoding.h"

#include "base/url.h"

namespace cloudsdk::utils {

std::string QueryEscape(std::string_view text) { return base::QueryEscape(text); }

std::string GetUrlFormedMap(const StringMap& source) {
  std::string out;
  for (const auto& [key, value] : source) {
    if (!out.empty()) out += '&';
    out += QueryEscape(key);
    out += '=';
    out += QueryEscape(value);
  }
  return out;
}

}  // namespace cloudsdk::utils
