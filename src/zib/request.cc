/*
 * Brings header names to canonical form for lookup and setting alike, so any spelling meets the
 * same entry, and joins a request URL from its already escaped parts.
 */
#include "zib/request.h"

#include "base/url.h"

namespace zib {

std::string HeaderGet(const Header& header, std::string_view name) {
  auto it = header.find(base::CanonicalHeaderKey(name));
  // A name with an empty value list counts as absent, since front() needs an element.
  if (it == header.end() || it->second.empty()) return "";
  return it->second.front();
}

void HeaderSet(Header& header, std::string_view name, std::string value) {
  header[base::CanonicalHeaderKey(name)] = {std::move(value)};
}

std::string RequestURL::String() const {
  std::string out = Scheme + "://" + Host + EscapedPath;
  if (!RawQuery.empty()) out += "?" + RawQuery;
  return out;
}

}  // namespace zib
