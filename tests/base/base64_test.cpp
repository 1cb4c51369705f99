/*
 * Pins Base64 output in the standard and URL alphabets, and which texts the decoder takes or
 * refuses.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(Base64Test, EncodesEveryTailLength) {
  // In the last row, fb ff bf splits into sextets 62 63 62 63, the two that differ between
  // alphabets; the explicit length keeps the trailing NUL.
  const struct {
    std::string bytes;
    const char* standard;
    const char* url;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf\x00", 4), "+/+/AA==", "-_-_AA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.standard);
    EXPECT_EQ(Base64UrlEncode(c.bytes), c.url);
    EXPECT_EQ(Base64Decode(c.standard), c.bytes) << c.standard;
  }
}

TEST(Base64Test, DecodeSkipsLineBreaksAndRefusesBadTexts) {
  EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy\n"), "foobar");
  // Missing or misplaced padding, URL letters, a blank and data after padding each give nullopt.
  for (const char* bad : {"Zm9", "Zm9vY", "Zm=v", "Z===", "Zm9v=", "-_-_", "Zm 9v", "Zg==Zg=="}) {
    EXPECT_EQ(Base64Decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace base
