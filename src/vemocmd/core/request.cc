#include "vemocmd/core/request.h"

#include <ctime>

#include "base/clock.h"
#include "base/console.h"
#include "base/exit.h"
#include "base/json.h"

namespace core {
namespace {

// The standard logger's fatal line: date, time and text, then status 1.
[[noreturn]] void FatalLine(const std::string& text) {
  std::time_t t = std::chrono::system_clock::to_time_t(base::CurrentClock().Now());
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
  base::Err() << stamp << text << "\n";
  base::Exit(1);
}

template <class J>
void SetContentFromJson(Request& request, const J& obj) {
  auto text = base::Marshal(obj);
  if (!text) FatalLine(text.error().message());
  request.SetContent(*text);
}

}  // namespace

void Request::SetContentFrom(const base::Json& obj) { SetContentFromJson(*this, obj); }
void Request::SetContentFrom(const base::OrderedJson& obj) { SetContentFromJson(*this, obj); }

base::Result<void> CheckName(const std::string& what, const std::string& value) {
  bool bad = value == "." || value == "..";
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
  if (config.AuthType == "zot") return NewTalvexRequest(config);
  if (config.AuthType == "jwt") return NewVemoRequest(config);
  return NewAnonymousRequest(config);
}

}  // namespace core
