// Small helpers shared by the whole cloud-API client: the "sdk" debug switch,
// nonces and random letters, the digests and clock texts of the signatures,
// the form encoding of parameter maps and defaults for settings records.
//
// Everything here may be called from several threads. The switch variable
// is read from the environment seam and the debug lines go to the console
// seam's standard output (base/env.h, base/console.h); nonces and letters
// draw from the random source of base/random.h.
#pragma once

#include <fmt/printf.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"

namespace cloudsdk::utils {

// The parameter, header and information maps of the client: keys compared
// exactly, iterated in byte order.
using StringMap = std::map<std::string, std::string>;

// ASCII case changes; other bytes unchanged.
std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);

// A printf-like trace that is either on or off for its whole life.
class Debug {
 public:
  explicit Debug(bool on = false) : on_(on) {}
  bool on() const { return on_; }

  template <class... Args>
  void operator()(std::string_view format, const Args&... args) const {
    if (!on_) return;
    std::string text;
    try {
      text = fmt::sprintf(format, args...);
    } catch (const fmt::format_error& e) {
      text = std::string(format) + " (bad format: " + e.what() + ")";
    }
    Print(text);
  }

 private:
  // One line on standard output.
  static void Print(const std::string& text);

  bool on_;
};

// On when the comma-separated items of the variable DEBUG hold `word` exactly.
Debug Init(std::string_view word);

// The client's "sdk" trace, made from the variable on first use. Tests that
// change the environment assign a fresh Init("sdk") to it.
Debug& SdkDebug();

// The readable name of a type, for messages.
std::string TypeName(const std::type_info& type);

using UUID = std::array<std::uint8_t, 16>;

// A name-based UUID over a random namespace and a random name (version digit 2).
base::Result<UUID> NewUUID();
// The digest of namespace and name, cut to 16 bytes; digest_name is an
// OpenSSL digest name such as "MD5", and one that libcrypto lacks is an error.
base::Result<UUID> newFromHash(std::string_view digest_name, const UUID& space,
                               std::string_view name);
// NewUUID as 32 lower-case hexadecimal digits.
base::Result<std::string> GetUUID();

// n letters drawn uniformly from a-z and A-Z.
std::string RandStringBytes(int n);

// Standard base64 of the MD5 digest of the bytes.
base::Result<std::string> GetMD5Base64(std::string_view bytes);

// The current time of base::CurrentClock() in UTC: 2024-03-05T07:08:09Z.
std::string GetTimeInFormatISO8601();
// The current time of base::CurrentClock() in UTC: Tue, 05 Mar 2024 07:08:09 GMT.
std::string GetTimeInFormatRFC2616();
// The two clock texts for a given time.
std::string FormatISO8601(std::chrono::system_clock::time_point t);
std::string FormatRFC2616(std::chrono::system_clock::time_point t);

// The form encoding of one text: letters, digits and -_.~ kept, a blank as
// "+", every other byte as %XX.
std::string QueryEscape(std::string_view text);
// The application/x-www-form-urlencoded text of the map, keys in byte order.
std::string GetUrlFormedMap(const StringMap& source);

// One field of a settings record with its default text.
struct DefaultTag {
  std::string_view default_text;
  std::variant<std::int64_t*, int*, std::chrono::nanoseconds*, std::string*, bool*> field;
};
// Fills each field whose default text is not empty, in order.
void InitStructWithDefaultTag(const std::vector<DefaultTag>& fields);

}  // namespace cloudsdk::utils
