/*
 * Computes what a correctly signed request should carry, for comparison with what a client sent.
 * ExpectedSignature signs the text that CanonicalString builds, which in turn takes the query from
 * QueryValues decoded and sorted; Md5Hex stands apart and digests a body. The functions keep no
 * state, so they can be called in any order.
 */
#include "fakes/vyl/checks.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "base/base64.h"

namespace fakes::vyl {

namespace {

// Decodes form encoding and leaves an incomplete or invalid escape as it stands: "a%41+%4" becomes
// "aA %4".
std::string Decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(text[i + 1]) &&
               std::isxdigit(text[i + 2])) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Trimmed(std::string s) {
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  s.erase(s.begin(), std::find_if_not(s.begin(), s.end(), space));
  // The reverse search finds the last character that isn't blank, and base() turns it into the
  // position just after it. A string of blanks is already empty by now.
  s.erase(std::find_if_not(s.rbegin(), s.rend(), space).base(), s.end());
  return s;
}

}  // namespace

// The multimap sorts by key and keeps repeated keys in the order they came.
std::multimap<std::string, std::string> QueryValues(std::string_view rawQuery) {
  std::multimap<std::string, std::string> values;
  size_t from = 0;
  while (from <= rawQuery.size() && !rawQuery.empty()) {
    size_t amp = rawQuery.find('&', from);
    if (amp == std::string_view::npos) amp = rawQuery.size();
    const std::string_view pair = rawQuery.substr(from, amp - from);
    // Empty pairs are skipped, so "a=1&&b" gives a with "1" and b with an empty value.
    if (!pair.empty()) {
      const size_t eq = pair.find('=');
      values.emplace(Decode(pair.substr(0, eq)),
                     eq == std::string_view::npos ? "" : Decode(pair.substr(eq + 1)));
    }
    from = amp + 1;
  }
  return values;
}

std::string CanonicalString(const RecordedRequest& request) {
  std::map<std::string, std::string> signed_headers;
  for (const Header& h : request.headers) {
    std::string name = h.name;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (name.starts_with("x-log-") || name.starts_with("x-zot-")) {
      // Keyed by lower-case name, which sets the order of the lines; if a name is repeated, the
      // last value stays.
      signed_headers[name] = Trimmed(h.value);
    }
  }
  std::string text = request.method + "\n" + request.HeaderValue("Content-MD5") + "\n" +
                     request.HeaderValue("Content-Type") + "\n" + request.HeaderValue("Date") +
                     "\n";
  for (const auto& [name, value] : signed_headers) text += name + ":" + value + "\n";
  text += request.path;
  // A query that is present but empty still adds the question mark.
  if (request.hasQuery) {
    text += "?";
    // The key of the previous pair decides on the separator: "b=2&a=1&a=3" is signed as
    // "?a=1a=3&b=2".
    const std::string* last = nullptr;
    for (const auto& [key, value] : QueryValues(request.rawQuery)) {
      // Values of one key follow each other with nothing between them.
      if (last != nullptr && *last != key) text += "&";
      last = &key;
      text += key + "=" + value;
    }
  }
  return text;
}

std::string ExpectedSignature(const RecordedRequest& request, const std::string& key) {
  const std::string text = CanonicalString(request);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &length);
  // The raw 20 bytes are encoded, not their hex form. The length is passed along because a digest
  // may contain zero bytes.
  return base::Base64Encode(std::string(reinterpret_cast<char*>(digest), length));
}

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first and in upper case, so the byte 0x0f gives "0F" and an MD5 digest 32
    // characters.
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 0xF];
  }
  return out;
}

}  // namespace fakes::vyl
