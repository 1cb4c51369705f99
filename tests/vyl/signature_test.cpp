/*
 * Pins the text that StringToSign builds, the Base64 HMAC-SHA1 that signature() makes from it, and
 * the date format of nowRFC1123(). Expected values are written out in full, and one is also
 * computed straight from libcrypto, so that an error in the client's own code cannot confirm
 * itself.
 */
#include "vyl/signature.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "base/clock.h"

namespace vyl {
namespace {

constexpr const char* kDate = "Mon, 02 Jan 2006 15:04:05 GMT";

// HMAC-SHA1 straight from libcrypto, beside the client's own path.
std::string IndependentSignature(const std::string& secret, const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &length);
  return base::Base64Encode(std::string(reinterpret_cast<char*>(digest), length));
}

// User-Agent, Host and an old Authorization are there to be ignored: none may enter the signed
// text, so signing a map twice gives the same result.
Header GetHeaders() {
  return {{"Date", kDate},
          {"x-log-apiversion", "0.6.0"},
          {"x-log-bodyrawsize", "0"},
          {"x-log-signaturemethod", "hmac-sha1"},
          {"User-Agent", "ua"},
          {"Host", "p.example.com"},
          {"Authorization", "VYL old:sig"}};
}

TEST(SignatureTest, WorkedCase) {
  const Header header = GetHeaders();
  const std::string text = StringToSign("GET", "/logstores/s/shards", header).value();
  // The two empty lines stand for the missing Content-MD5 and Content-Type, which keep their
  // places in the text.
  EXPECT_EQ(text,
            "GET\n\n\nMon, 02 Jan 2006 15:04:05 GMT\nx-log-apiversion:0.6.0\n"
            "x-log-bodyrawsize:0\nx-log-signaturemethod:hmac-sha1\n/logstores/s/shards");
  EXPECT_EQ(signature("testsecret", "GET", "/logstores/s/shards", header).value(),
            "tru1WuvbZv2Aldsh5TP0K0RLyB5=");
  // Ties the constant to the text checked above, independently of signature().
  EXPECT_EQ(IndependentSignature("testsecret", text), "tru1WuvbZv2Aldsh5TP0K0RLyB5=");
}

TEST(SignatureTest, CanonicalResourceAndHeaders) {
  struct Case {
    std::string uri;
    Header extra;
    std::string want_tail;  // the text after the Date line
  };
  // Parameters are sorted by key and joined with '&', but values of one key follow each other
  // without it: k=1&k=2 becomes "k=1k=2". Values are signed decoded, a bare "x" becomes "x=", and
  // a pair with a bad escape is dropped. A lone '?' stays, and a space in the path is escaped.
  // Header names are trimmed and put in lower case, and values are trimmed.
  const std::vector<Case> cases = {
      {"/s?b=2&a=1&k=1&k=2", {}, "/s?a=1&b=2&k=1k=2"},
      {"/s", {}, "/s"},
      {"/s?", {}, "/s?"},
      {"/s?query=a+b%7Cc&x", {}, "/s?query=a b|c&x="},
      {"/s?bad=%zz&a=1", {}, "/s?a=1"},
      {"/a b", {}, "/a%20b"},
      {"/s", {{" X-Log-Bodyrawsize ", " 12 "}}, "x-log-bodyrawsize:12\n/s"},
      {"/s",
       {{"x-zot-security-token", "tok"}, {"x-log-a", "1"}},
       "x-log-a:1\nx-zot-security-token:tok\n/s"},
  };
  for (const Case& c : cases) {
    Header header = c.extra;
    header["Date"] = kDate;
    header["Content-Type"] = "application/json";
    header["Content-MD5"] = "ABC";
    const std::string want =
        std::string("PUT\nABC\napplication/json\n") + kDate + "\n" + c.want_tail;
    EXPECT_EQ(StringToSign("PUT", c.uri, header).value(), want) << c.uri;
  }
}

TEST(SignatureTest, Failures) {
  EXPECT_EQ(signature("k", "GET", "/s", {}).error().message(), "Can't find 'Date' header");
  const Header header = {{"Date", kDate}};
  // A bad escape in the path is an error, whereas in the query it just loses its pair.
  EXPECT_EQ(signature("k", "GET", "/a%zz", header).error().message(),
            "parse \"/a%zz\": invalid URL escape \"%zz\"");
  EXPECT_EQ(signature("k", "GET", "/a\x01", header).error().message(),
            "parse \"/a\x01\": net/url: invalid control character in URL");
}

TEST(SignatureTest, DateIsRfc1123InGmt) {
  // This count of seconds is 15:04:05 UTC on 2 January 2006, the instant written in kDate.
  base::FakeClock clock(base::SystemTime(std::chrono::seconds(1136214245)));
  base::ScopedClock scoped(clock);
  EXPECT_EQ(nowRFC1123(), kDate);
}

}  // namespace
}  // namespace vyl
