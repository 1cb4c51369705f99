#include "fakes/platform/checks.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

namespace fakes::platform {
namespace {

Verdict Refuse(int status, std::string code, std::string message) {
  return Verdict{status, std::move(code), std::move(message)};
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string Hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
  return std::string(reinterpret_cast<const char*>(out), len);
}

bool SameBytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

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

std::string AuthMode(const RecordedRequest& request) {
  std::string auth = request.HeaderValue("Authorization");
  if (StartsWith(auth, "zot ")) return "zot";
  if (StartsWith(auth, "Bearer ")) return "jwt";
  return "anonymous";
}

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

std::map<std::string, std::string> ParseQuery(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    out[PercentDecode(pair.substr(0, eq), true)] =
        eq == std::string_view::npos ? "" : PercentDecode(pair.substr(eq + 1), true);
  }
  return out;
}

std::string RoaStringToSign(const RecordedRequest& request) {
  std::string text = request.method + "\n";
  for (const char* name : {"Accept", "Content-MD5", "Content-Type", "Date"}) {
    std::string value = request.HeaderValue(name);
    if (!value.empty()) text += value + "\n";
  }
  std::vector<std::pair<std::string, std::string>> signed_headers;
  for (const Header& h : request.headers) {
    if (StartsWith(h.name, "x-zot-")) signed_headers.emplace_back(h.name, h.value);
  }
  std::sort(signed_headers.begin(), signed_headers.end());
  for (const auto& [name, value] : signed_headers) text += name + ":" + value + "\n";

  std::string resource = PercentDecode(request.path, false);
  std::map<std::string, std::string> query = ParseQuery(request.query);
  if (!query.empty()) {
    resource += "?";
    bool first = true;
    for (const auto& [name, value] : query) {
      if (!first) resource += "&";
      first = false;
      resource += name;
      if (!value.empty()) resource += "=" + value;
    }
  }
  std::string canonical;
  for (size_t i = 0; i < resource.size(); ++i) {
    if (resource[i] == '+') {
      canonical += "%20";
    } else if (resource[i] == '*') {
      canonical += "%2A";
    } else if (resource.compare(i, 3, "%7E") == 0) {
      canonical += "~";
      i += 2;
    } else {
      canonical += resource[i];
    }
  }
  return text + canonical;
}

Verdict CheckRoa(const RecordedRequest& request, const Options& options, TimePoint now) {
  std::string auth = request.HeaderValue("Authorization").substr(4);
  size_t colon = auth.find(':');
  if (colon == std::string::npos) {
    return Refuse(400, "IncompleteSignature", "The Authorization header is incomplete.");
  }
  if (auth.substr(0, colon) != options.access_id) {
    return Refuse(403, "InvalidAccessKeyId.NotFound", "Specified access key is not found.");
  }
  if (request.HeaderValue("x-zot-signature-method") != "HMAC-SHA1" ||
      request.HeaderValue("x-zot-signature-version") != "1.0") {
    return Refuse(400, "InvalidSignatureMethod", "Specified signature method is not supported.");
  }
  for (const char* name : {"Date", "Accept", "Content-MD5"}) {
    if (request.HeaderValue(name).empty()) {
      return Refuse(400, "MissingParameter", std::string("The header ") + name + " is missing.");
    }
  }
  std::optional<TimePoint> date = ParseHttpDate(request.HeaderValue("Date"));
  if (!date) return Refuse(400, "InvalidDate", "The Date header is malformed.");
  if (*date > now + options.max_clock_skew || *date < now - options.max_clock_skew) {
    return Refuse(400, "RequestTimeTooSkewed", "The request time differs too much from ours.");
  }
  if (request.HeaderValue("Content-MD5") != Base64(Md5(request.body))) {
    return Refuse(400, "InvalidContentMD5", "The Content-MD5 does not match the body.");
  }
  std::string to_sign = RoaStringToSign(request);
  if (!SameBytes(auth.substr(colon + 1), Base64(HmacSha1(options.access_key, to_sign)))) {
    return Refuse(400, "SignatureDoesNotMatch",
                  "Specified signature is not matched with our calculation. server string to "
                  "sign is:" +
                      to_sign);
  }
  return {};
}

Verdict CheckJwt(const RecordedRequest& request, const Options& options, TimePoint now) {
  if (Verdict v = CheckAnonymous(request, options); !v.ok()) return v;
  std::string token = request.HeaderValue("Authorization").substr(7);
  size_t dot1 = token.find('.');
  size_t dot2 = dot1 == std::string::npos ? dot1 : token.find('.', dot1 + 1);
  if (dot2 == std::string::npos || token.find('.', dot2 + 1) != std::string::npos) {
    return Refuse(401, "401", "token is malformed");
  }
  std::optional<std::string> header = Base64UrlDecode(token.substr(0, dot1));
  std::optional<std::string> claims = Base64UrlDecode(token.substr(dot1 + 1, dot2 - dot1 - 1));
  std::optional<std::string> signature = Base64UrlDecode(token.substr(dot2 + 1));
  if (!header || !claims || !signature) return Refuse(401, "401", "token is malformed");
  nlohmann::json h = nlohmann::json::parse(*header, nullptr, false);
  nlohmann::json c = nlohmann::json::parse(*claims, nullptr, false);
  if (!h.is_object() || h.value("alg", "") != "HS256" || h.value("typ", "") != "JWT") {
    return Refuse(401, "401", "token header is not HS256");
  }
  if (!SameBytes(*signature, HmacSha256(options.access_key, token.substr(0, dot2)))) {
    return Refuse(401, "401", "token signature is invalid");
  }
  if (!c.is_object() || !c.contains("access_id") || !c["access_id"].is_string() ||
      c["access_id"] != options.access_id ||
      c["access_id"] != request.HeaderValue("X-Zot-Accesskey-Id")) {
    return Refuse(401, "401", "token is not for this access id");
  }
  std::optional<TimePoint> exp, iat;
  if (c.contains("exp") && c["exp"].is_string()) exp = ParseRfc3339(c["exp"].get<std::string>());
  if (c.contains("iat") && c["iat"].is_string()) iat = ParseRfc3339(c["iat"].get<std::string>());
  if (!exp || !iat) return Refuse(401, "401", "token lifetime is malformed");
  if (now > *exp) return Refuse(401, "401", "token is expired");
  if (*iat > now + options.max_clock_skew) return Refuse(401, "401", "token used before issued");
  return {};
}

Verdict CheckAnonymous(const RecordedRequest& request, const Options& options) {
  if (request.HeaderValue("X-Zot-Request-Id").empty()) {
    return Refuse(400, "400", "missing header X-Zot-Request-Id");
  }
  if (!request.HasHeader("X-Zot-Accesskey-Id")) {
    return Refuse(400, "400", "missing header X-Zot-Accesskey-Id");
  }
  if (!options.allow_anonymous && AuthMode(request) == "anonymous") {
    return Refuse(401, "401", "authentication required");
  }
  return {};
}

std::string Base64(std::string_view bytes) {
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
  tm.tm_mon = static_cast<int>(month - std::begin(kMonths));
  tm.tm_year = Digits(text, 12, 4, &ok) - 1900;
  tm.tm_hour = Digits(text, 17, 2, &ok);
  tm.tm_min = Digits(text, 20, 2, &ok);
  tm.tm_sec = Digits(text, 23, 2, &ok);
  if (!ok) return std::nullopt;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

std::optional<TimePoint> ParseRfc3339(std::string_view text) {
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

}  // namespace fakes::platform
