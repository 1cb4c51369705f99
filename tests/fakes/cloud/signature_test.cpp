/*
 * Pins the canonical texts and encodings to fixed expected strings, so a change in sorting,
 * escaping or header selection shows up here and not as a puzzling refusal in tests that use the
 * server.
 */
#include "fakes/cloud/signature.h"

#include <gtest/gtest.h>

namespace fakes::cloud {
namespace {

// The fake's own canonical texts must match the published worked examples,
// or it would accept what a real service refuses.
TEST(FakeSignatureTest, RpcWorkedExample) {
  // Name is given after Version but expected before it, because the map sorts the keys.
  EXPECT_EQ(RpcStringToSign("POST", {{"Action", "DescribeVpcs"},
                                     {"Format", "JSON"},
                                     {"Version", "2016-04-28"},
                                     {"Name", "a b*c~"},
                                     {"Signature", "ignored"}}),
            "POST&%2F&Action%3DDescribeVpcs%26Format%3DJSON%26Name%3Da%2520b%252Ac~%26Version%"
            "3D2016-04-28");
}

TEST(FakeSignatureTest, RoaResourceAndHeaders) {
  // The empty Content-Type must leave no line, and "X-Zot-Unsigned" is left out because the prefix
  // match is case-sensitive.
  Params headers = {{"Accept", "application/json"},
                    {"Content-MD5", "1B2M2Y8AsgTpgAmY7PhCfg=="},
                    {"Content-Type", ""},
                    {"Date", "Tue, 05 Mar 2024 07:08:09 GMT"},
                    {"x-zot-version", "2015-12-15"},
                    {"x-zot-signature-method", "HMAC-SHA1"},
                    {"X-Zot-Unsigned", "x"}};
  // "a" has an empty value, so it appears without an equals sign.
  EXPECT_EQ(
      RoaStringToSign("GET", headers, "/clusters/c1", {{"a", ""}, {"b", "x+y*"}}),
      "GET\napplication/json\n1B2M2Y8AsgTpgAmY7PhCfg==\nTue, 05 Mar 2024 07:08:09 GMT\n"
      "x-zot-signature-method:HMAC-SHA1\nx-zot-version:2015-12-15\n/clusters/c1?a&b=x%20y%2A");
}

TEST(FakeSignatureTest, HmacAndForms) {
  // RFC 2202 test case 2.
  EXPECT_EQ(HmacSha1Base64("Jefe", "what do ya want for nothing?"), "7/zfauXrL6LSdBbV8YTfnCWafHk=");
  // Covers a plus as space, an escaped byte and a key without "=".
  EXPECT_EQ(ParseForm("a=1+2&b=%2A&c"), (Params{{"a", "1 2"}, {"b", "*"}, {"c", ""}}));
  EXPECT_EQ(PercentEncode("a b*~/"), "a%20b%2A~%2F");
}

}  // namespace
}  // namespace fakes::cloud
