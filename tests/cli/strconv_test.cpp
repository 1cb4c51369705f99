#include "cli/strconv.h"

#include <gtest/gtest.h>

#include "base/strconv.h"

namespace cli {
namespace {

TEST(ParseIntTest, AcceptsGoIntegerTexts) {
  struct Case {
    const char* text;
    int64_t want;
  };
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"-42", -42},
      {"+7", 7},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0o17", 15},
      {"0O17", 15},
      {"0b101", 5},
      {"017", 15},
      {"1_000_000", 1000000},
      {"0x_1F", 31},
      {"-0b1_0", -2},
      {"00", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : cases) {
    auto got = ParseInt(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseIntTest, RefusesWithGoMessages) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"", "invalid syntax"},
      {"abc", "invalid syntax"},
      {"12a", "invalid syntax"},
      {"08", "invalid syntax"},
      {"0x", "invalid syntax"},
      {"0b2", "invalid syntax"},
      {"1__0", "invalid syntax"},
      {"_1", "invalid syntax"},
      {"1_", "invalid syntax"},
      {"-", "invalid syntax"},
      {"1.5", "invalid syntax"},
      {" 1", "invalid syntax"},
      {"9223372036854775808", "value out of range"},
      {"-9223372036854775809", "value out of range"},
      {"0xFFFFFFFFFFFFFFFFFF", "value out of range"},
  };
  for (const auto& c : cases) {
    auto got = ParseInt(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message(),
              std::string("strconv.ParseInt: parsing ") + base::Quote(c.text) + ": " + c.reason);
  }
}

TEST(ParseIntTest, ExplicitBaseAndWidth) {
  EXPECT_EQ(ParseInt("ff", 16).value(), 255);
  EXPECT_FALSE(ParseInt("1_0", 10));  // separators only with the prefix rule
  EXPECT_EQ(ParseInt("127", 10, 8).value(), 127);
  EXPECT_FALSE(ParseInt("128", 10, 8));
  EXPECT_EQ(ParseInt("-128", 10, 8).value(), -128);
}

TEST(QuoteRuneTest, GoEscapes) {
  EXPECT_EQ(QuoteRune('e'), "'e'");
  EXPECT_EQ(QuoteRune('\''), "'\\''");
  EXPECT_EQ(QuoteRune('\n'), "'\\n'");
  EXPECT_EQ(QuoteRune('"'), "'\"'");
  EXPECT_EQ(QuoteRune(0x01), "'\\x01'");
}

}  // namespace
}  // namespace cli
