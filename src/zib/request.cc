#include "zib/request.h"

#include <cctype>
#include <cstring>

namespace zib {
namespace {

bool TokenByte(unsigned char c) {
  return c < 0x80 && (std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  for (unsigned char c : name) {
    if (!TokenByte(c)) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
    upper = c == '-';
  }
  return out;
}

std::string HeaderGet(const Header& header, std::string_view name) {
  auto it = header.find(CanonicalHeaderKey(name));
  if (it == header.end() || it->second.empty()) return "";
  return it->second.front();
}

void HeaderSet(Header& header, std::string_view name, std::string value) {
  header[CanonicalHeaderKey(name)] = {std::move(value)};
}

std::string RequestURL::String() const {
  std::string out = Scheme + "://" + Host + EscapedPath;
  if (!RawQuery.empty()) out += "?" + RawQuery;
  return out;
}

}  // namespace zib
