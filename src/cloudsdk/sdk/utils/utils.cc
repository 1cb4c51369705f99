/*
 * Gathers the client's small helpers: letter case, debug trace, type names, random identifiers,
 * digests, time texts, form encoding and default values. The identifier functions build on each
 * other: GetUUID prints what NewUUID makes, and NewUUID hashes random input through newFromHash.
 * Time, randomness, environment and console are reached through the base library, while most of
 * the other functions depend on their arguments alone.
 */
#include "cloudsdk/sdk/utils/utils.h"

#include <cxxabi.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include "base/base64.h"
#include "base/clock.h"
#include "base/console.h"
#include "base/crypto_library.h"
#include "base/digest.h"
#include "base/env.h"
#include "base/random.h"
#include "base/strconv.h"
#include "base/url.h"

namespace cloudsdk::utils {

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only the 26 ASCII letters move; the test is on byte values, so no locale is consulted.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

void Debug::Print(const std::string& text) { base::Out() << text << "\n"; }

Debug Init(std::string_view word) {
  // The string must outlive the loop, because the view below points into it.
  const std::string value = base::Getenv("DEBUG");
  if (value.empty()) return Debug(false);
  std::string_view rest = value;
  while (true) {
    const size_t comma = rest.find(',');
    // With no comma left, substr takes the whole rest, so the last item is compared before the
    // loop gives up. Blanks around an item count as part of it.
    if (rest.substr(0, comma) == word) return Debug(true);
    if (comma == std::string_view::npos) return Debug(false);
    rest.remove_prefix(comma + 1);
  }
}

Debug& SdkDebug() {
  // Built once, on the first call, even when several threads arrive together; later changes to
  // DEBUG are not seen by it.
  static Debug debug = Init("sdk");
  return debug;
}

std::string TypeName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
  // The demangled text is allocated with malloc and belongs to the caller. It is copied into the
  // name first, and free accepts the null of a failed call.
  std::free(demangled);
  return name;
}

namespace {

constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Flooring keeps times before 1970 in the right second: -0.5 s becomes -1, not 0.
std::tm Utc(std::chrono::system_clock::time_point t) {
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return tm;
}

}  // namespace

// Makes an identifier from a digest of the space followed by the name, so equal inputs give equal
// results. Fails when the crypto library cannot be loaded or does not know the digest.
base::Result<UUID> newFromHash(std::string_view digest_name, const UUID& space,
                               std::string_view name) {
  const auto loaded = base::CryptoLibrary();
  if (!loaded) return base::Fail(loaded.error());
  const base::CryptoFunctions& crypto = **loaded;
  // The name is copied into a string because the C function needs a terminating zero, which a view
  // does not promise. A fetched digest is owned here and must be freed.
  EVP_MD* md = crypto.EVP_MD_fetch(nullptr, std::string(digest_name).c_str(), nullptr);
  if (md == nullptr) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "unknown digest " + std::string(digest_name));
  }
  // Sized for the longest digest the library supports, since the caller chooses the algorithm.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* ctx = crypto.EVP_MD_CTX_new();
  crypto.EVP_DigestInit_ex(ctx, md, nullptr);
  crypto.EVP_DigestUpdate(ctx, space.data(), space.size());
  crypto.EVP_DigestUpdate(ctx, name.data(), name.size());
  crypto.EVP_DigestFinal_ex(ctx, digest, &length);
  crypto.EVP_MD_CTX_free(ctx);
  crypto.EVP_MD_free(md);
  UUID out{};
  // A longer digest is cut to the identifier's size; a shorter one leaves the zeros set above at
  // the end.
  std::memcpy(out.data(), digest, std::min<size_t>(length, out.size()));
  // The high four bits of byte 6 hold the version and are set to 2: 0xab becomes 0x2b.
  out[6] = static_cast<std::uint8_t>((out[6] & 0x0f) | 0x20);
  // The top two bits of byte 8 mark the standard UUID variant and become binary 10: 0xff becomes
  // 0xbf.
  out[8] = static_cast<std::uint8_t>((out[8] & 0x3f) | 0x80);
  return out;
}

// Both the space and the 16-letter name are drawn at random, so each call hashes fresh input.
base::Result<UUID> NewUUID() {
  UUID space{};
  base::CurrentRandom().Fill(space);
  return newFromHash("MD5", space, RandStringBytes(16));
}

base::Result<std::string> GetUUID() {
  static constexpr char kHex[] = "0123456789abcdef";
  const base::Result<UUID> uuid = NewUUID();
  if (!uuid) return base::Fail(uuid.error());
  std::string out;
  out.reserve(32);
  // Each byte gives two lower-case digits, high half first, with no dashes: 0x2b adds "2b".
  for (std::uint8_t b : *uuid) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0f];
  }
  return out;
}

std::string RandStringBytes(int n) {
  std::string out;
  // Must come before the reserve, where a negative count cast to size_t would ask for an enormous
  // buffer.
  if (n <= 0) return out;
  out.reserve(static_cast<size_t>(n));
  base::Random& random = base::CurrentRandom();
  // The bound is the alphabet's own length, 52, so the index follows if the letters change.
  for (int i = 0; i < n; ++i) out += kLetters[random.Below(kLetters.size())];
  return out;
}

base::Result<std::string> GetMD5Base64(std::string_view bytes) {
  base::Result<std::string> digest = base::Md5(bytes);
  // The error is passed on before the digest is read, as a failed result holds no value.
  if (!digest) return base::Fail(digest.error());
  return base::Base64Encode(*digest);
}

std::string FormatISO8601(std::chrono::system_clock::time_point t) {
  const std::tm tm = Utc(t);
  // tm counts years from 1900 and months from 0, so 124 and 2 print as 2024-03.
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string FormatRFC2616(std::chrono::system_clock::time_point t) {
  // Spelled out so that no locale can change the names.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // Both tables are indexed directly by tm fields, so Sunday and January must stay first: weekday
  // 2 is "Tue", month 2 is "Mar".
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm tm = Utc(t);
  return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} GMT", kDays[tm.tm_wday], tm.tm_mday,
                     kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string GetTimeInFormatISO8601() { return FormatISO8601(base::CurrentClock().Now()); }
std::string GetTimeInFormatRFC2616() { return FormatRFC2616(base::CurrentClock().Now()); }

std::string QueryEscape(std::string_view text) { return base::QueryEscape(text); }

std::string GetUrlFormedMap(const StringMap& source) {
  std::string out;
  for (const auto& [key, value] : source) {
    // After the first pair the text holds at least "=", so this test places the separator
    // correctly even when the first key is empty. An empty map gives an empty text.
    if (!out.empty()) out += '&';
    out += QueryEscape(key);
    out += '=';
    out += QueryEscape(value);
  }
  return out;
}

namespace {

// The Go parser leaves the nearest limit in place of a number out of range.
std::int64_t ParseDefaultInt(std::string_view text) {
  const base::Result<std::int64_t> value = base::ParseInt(text);
  if (value) return *value;
  const auto* num = value.error().detail<base::NumError>();
  // Only a range error reaches the limits below; other unreadable text becomes 0.
  if (num == nullptr || !num->out_of_range) return 0;
  // The sign picks the limit: "-99999999999999999999" gives the smallest 64-bit value.
  return text.starts_with('-') ? std::numeric_limits<std::int64_t>::min()
                               : std::numeric_limits<std::int64_t>::max();
}

// The using line brings every lambda's call operator into one overload set.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

// Writes through the pointers in list order, so each must point to a live field, and a later entry
// for the same field wins.
void InitStructWithDefaultTag(const std::vector<DefaultTag>& fields) {
  for (const DefaultTag& tag : fields) {
    if (tag.default_text.empty()) continue;
    const std::string_view text = tag.default_text;
    // The variant's pointer type selects the conversion. Int goes through the 64-bit parse and a
    // clamp, and a bool text that does not parse gives false.
    std::visit(Overloaded{
                   [&](std::int64_t* f) { *f = ParseDefaultInt(text); },
                   [&](int* f) {
                     *f = static_cast<int>(std::clamp<std::int64_t>(
                         ParseDefaultInt(text), std::numeric_limits<int>::min(),
                         std::numeric_limits<int>::max()));
                   },
                   [&](std::chrono::nanoseconds* f) {
                     *f = std::chrono::nanoseconds(ParseDefaultInt(text));
                   },
                   [&](std::string* f) { *f = std::string(text); },
                   [&](bool* f) { *f = base::ParseBool(text).value_or(false); },
               },
               tag.field);
  }
}

}  // namespace cloudsdk::utils
