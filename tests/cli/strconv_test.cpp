#include "cli/strconv.h"

#include <gtest/gtest.h>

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
              std::string("strconv.ParseInt: parsing ") + Quote(c.text) + ": " + c.reason);
  }
}

TEST(ParseIntTest, ExplicitBaseAndWidth) {
  EXPECT_EQ(ParseInt("ff", 16).value(), 255);
  EXPECT_FALSE(ParseInt("1_0", 10));  // separators only with the prefix rule
  EXPECT_EQ(ParseInt("127", 10, 8).value(), 127);
  EXPECT_FALSE(ParseInt("128", 10, 8));
  EXPECT_EQ(ParseInt("-128", 10, 8).value(), -128);
}

TEST(ParseBoolTest, GoWords) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"})
    EXPECT_TRUE(ParseBool(yes).value());
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False"})
    EXPECT_FALSE(ParseBool(no).value());
  auto bad = ParseBool("yes");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "strconv.ParseBool: parsing \"yes\": invalid syntax");
}

TEST(QuoteTest, GoEscapes) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"zot", "\"zot\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\t\r\a\b\f\v", "\"\\n\\t\\r\\a\\b\\f\\v\""},
      {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
      {"\xff", "\"\\xff\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xc2\xa0", "\"\\u00a0\""},
      {"it's", "\"it's\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.text), c.want) << c.text;
  EXPECT_EQ(QuoteRune('e'), "'e'");
  EXPECT_EQ(QuoteRune('\''), "'\\''");
  EXPECT_EQ(QuoteRune('\n'), "'\\n'");
}

}  // namespace
}  // namespace cli
