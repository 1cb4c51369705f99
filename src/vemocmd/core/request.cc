/*
 * Holds what the authentication modes share: turning a JSON value into a body, checking names, and
 * choosing the implementation from the configuration.
 */
#include "vemocmd/core/request.h"

#include <memory>

#include "base/json.h"

namespace core {
namespace {

template <class J>
base::Result<void> SetContentFromJson(Request& request, const J& obj) {
  auto text = base::Marshal(obj);
  if (!text) {
    // Keeps the encoder's kind and message but attaches a ContentError, by which callers can
    // recognise this failure.
    return base::Fail(text.error().kind(), text.error().message(),
                      std::make_shared<ContentError>());
  }
  request.SetContent(*text);
  return {};
}

}  // namespace

base::Result<void> Request::SetContentFrom(const base::Json& obj) {
  return SetContentFromJson(*this, obj);
}
base::Result<void> Request::SetContentFrom(const base::OrderedJson& obj) {
  return SetContentFromJson(*this, obj);
}

base::Result<void> CheckName(const std::string& what, const std::string& value) {
  bool bad = value.empty() || value == "." || value == "..";
  // Bytes are read as unsigned; as signed values, those of non-ASCII names would fall below 0x20
  // and be refused.
  for (unsigned char c : value) {
    if (c == '/' || c == '?' || c == '#' || c == '%' || c == ' ' || c < 0x20 || c == 0x7f) {
      bad = true;
    }
  }
  if (!bad) return {};
  return base::Fail(base::ErrorKind::kInvalidArgument,
                    "invalid " + what + " [" + value +
                        "]: a name may not contain \"/\", \"?\", \"#\", \"%\", blanks or control "
                        "characters, nor be \".\" or \"..\"");
}

base::Result<std::unique_ptr<Request>> NewRequest(const RootConfiguration& config) {
  // The comparison is exact: "JWT" or an empty type falls through to the anonymous mode without an
  // error.
  if (config.AuthType == "zot") return NewTalvexRequest(config);
  if (config.AuthType == "jwt") return NewVemoRequest(config);
  return NewAnonymousRequest(config);
}

}  // namespace core
