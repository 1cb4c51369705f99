/*
 * Turns wire text into values and back, with functions that keep no state between calls.
 * ParseQuery builds on ParseQueryPairs, which splits a query and then decodes each piece with
 * PercentDecode. Base64UrlEncode rewrites the output of Base64, while Base64UrlDecode does its own
 * bit shifting. The digests come back as raw bytes, not hex. Both date parsers gather their fields
 * through Digits, which clears a shared flag on bad input, and they check that flag before
 * building a time.
 */
#include "fakes/wire/wire.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <ctime>

namespace fakes::wire {
namespace {

// The result may contain zero bytes, so its length comes from len: 20 for SHA-1, 32 for SHA-256.
std::string Hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
  return std::string(reinterpret_cast<const char*>(out), len);
}

// Reads a fixed-width decimal field. It clears *ok but never sets it, so a caller can read several
// fields and test the flag once; the number means nothing when the flag is false.
int Digits(std::string_view text, size_t pos, size_t count, bool* ok) {
  int value = 0;
  if (pos + count > text.size()) {
    *ok = false;
    return 0;
  }
  for (size_t i = pos; i < pos + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) *ok = false;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Works in one pass, so decoded output is not decoded again: "%2541" becomes "%41". A percent sign
// without two hex digits after it is kept as it stands.
std::string PercentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plus_is_space) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() &&
               std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

QueryPairs ParseQueryPairs(std::string_view query) {
  QueryPairs out;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::optional<std::string> value;
    // Splitting comes before decoding, so an escaped '&' or '=' stays part of the data.
    // "a=1&&b&c=" gives a with "1", b with no value and c with an empty one.
    if (eq != std::string_view::npos) value = PercentDecode(pair.substr(eq + 1), true);
    out.emplace_back(PercentDecode(pair.substr(0, eq), true), std::move(value));
  }
  return out;
}

std::map<std::string, std::string> ParseQuery(std::string_view query) {
  std::map<std::string, std::string> out;
  for (auto& [name, value] : ParseQueryPairs(query)) out[name] = value.value_or("");
  return out;
}

std::string Base64(std::string_view bytes) {
  // Four characters for each group of three bytes, rounded up: 4 bytes give 4 * (6 / 3) = 8.
  // EVP_EncodeBlock also writes a terminating zero, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Base64UrlEncode(std::string_view bytes) {
  std::string out = Base64(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  std::replace(out.begin(), out.end(), '+', '-');
  std::replace(out.begin(), out.end(), '/', '_');
  return out;
}

// Collects six bits per character and emits a byte whenever eight are there. "QQ" gives 16 and 16,
// so buffer is 1040 with 12 bits; 1040 >> 4 is 65, an "A", and the last four bits are dropped.
// Padding is refused, since '=' is not in the alphabet.
std::optional<std::string> Base64UrlDecode(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    size_t v = kAlphabet.find(c);
    if (v == std::string_view::npos) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // Six bits left over mean a lone last character, which can't form a byte; 2 or 4 are normal.
  if (bits >= 6) return std::nullopt;
  return out;
}

std::string HmacSha1(std::string_view key, std::string_view data) {
  return Hmac(EVP_sha1(), key, data);
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  return Hmac(EVP_sha256(), key, data);
}

std::string Md5(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(out), len);
}

std::optional<TimePoint> ParseHttpDate(std::string_view text) {
  static constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Fixed layout: "Mon, 02 Jan 2006 15:04:05 GMT"
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  bool ok = std::find(std::begin(kDays), std::end(kDays), text.substr(0, 3)) != std::end(kDays);
  auto month = std::find(std::begin(kMonths), std::end(kMonths), text.substr(8, 3));
  ok = ok && month != std::end(kMonths) && text[7] == ' ' && text[11] == ' ' && text[16] == ' ' &&
       text[19] == ':' && text[22] == ':';
  std::tm tm{};
  tm.tm_mday = Digits(text, 5, 2, &ok);
  // An unknown month gives 12 here, but ok is already false then and tm goes unused.
  tm.tm_mon = static_cast<int>(month - std::begin(kMonths));
  tm.tm_year = Digits(text, 12, 4, &ok) - 1900;
  tm.tm_hour = Digits(text, 17, 2, &ok);
  tm.tm_min = Digits(text, 20, 2, &ok);
  tm.tm_sec = Digits(text, 23, 2, &ok);
  if (!ok) return std::nullopt;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

std::optional<TimePoint> ParseRfc3339(std::string_view text) {
  // Twenty characters are the 19 of date and time plus at least a "Z", so the fixed positions can
  // be read without further length checks.
  bool ok = text.size() >= 20 && text[4] == '-' && text[7] == '-' && text[10] == 'T' &&
            text[13] == ':' && text[16] == ':';
  if (!ok) return std::nullopt;
  std::tm tm{};
  tm.tm_year = Digits(text, 0, 4, &ok) - 1900;
  tm.tm_mon = Digits(text, 5, 2, &ok) - 1;
  tm.tm_mday = Digits(text, 8, 2, &ok);
  tm.tm_hour = Digits(text, 11, 2, &ok);
  tm.tm_min = Digits(text, 14, 2, &ok);
  tm.tm_sec = Digits(text, 17, 2, &ok);
  size_t pos = 19;
  std::chrono::nanoseconds fraction{0};
  if (pos < text.size() && text[pos] == '.') {
    size_t start = ++pos;
    // The first digit counts 100000000 ns and each later one a tenth of the one before: ".123"
    // adds up to 123000000. A tenth digit would count 0, and the length check below refuses it.
    long long scale = 100000000;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
      fraction += std::chrono::nanoseconds((text[pos] - '0') * scale);
      scale /= 10;
      ++pos;
    }
    ok = ok && pos > start && pos - start <= 9;
  }
  std::chrono::seconds offset{0};
  if (pos < text.size() && text[pos] == 'Z') {
    ++pos;
  } else if (pos + 6 == text.size() && (text[pos] == '+' || text[pos] == '-') &&
             text[pos + 3] == ':') {
    // "+08:00" gives 480 minutes, which are subtracted below: 15:04:05 local becomes 07:04:05 UTC.
    int minutes = Digits(text, pos + 1, 2, &ok) * 60 + Digits(text, pos + 4, 2, &ok);
    offset = std::chrono::minutes(text[pos] == '-' ? -minutes : minutes);
    pos += 6;
  } else {
    ok = false;
  }
  if (!ok || pos != text.size()) return std::nullopt;
  TimePoint local = std::chrono::system_clock::from_time_t(timegm(&tm));
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(local - offset +
                                                                           fraction);
}

}  // namespace fakes::wire
