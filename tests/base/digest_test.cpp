/*
 * Checks the digest functions against fixed vectors, turning their raw bytes into hex or Base64
 * text to compare.
 */
#include "base/digest.h"

#include <gtest/gtest.h>

#include "base/base64.h"

namespace base {
namespace {

TEST(DigestTest, MatchesStandardVectors) {
  EXPECT_EQ(HexUpper(Md5("").value()), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(HexUpper(Md5("abc").value()), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(HexUpper(Sha256("abc").value()),
            "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  // RFC 2202, test case 2.
  EXPECT_EQ(HexUpper(HmacSha1("Jefe", "what do ya want for nothing?").value()),
            "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79");
  EXPECT_EQ(Base64Encode(HmacSha1("", "").value()), "+9sdGxiqbAgyS31ktx+3Y3BpDh0=");
}

TEST(DigestTest, HexInEitherCase) {
  // The length is given because the first byte is NUL: built from the bare literal, the string
  // would be empty. Byte 0f must keep its leading zero.
  const std::string bytes("\x00\x0f\xa5\xff", 4);
  EXPECT_EQ(HexUpper(bytes), "000FA5FF");
  EXPECT_EQ(HexLower(bytes), "000fa5ff");
  EXPECT_EQ(HexLower(""), "");
}

}  // namespace
}  // namespace base
