#include "base/http.h"

#include "base/strconv.h"

namespace base {

std::string HttpResponse::Header(std::string_view name) const {
  for (const HttpHeader& h : headers) {
    if (EqualFoldAscii(h.name, name)) {
      return h.value;
    }
  }
  return "";
}

}  // namespace base
