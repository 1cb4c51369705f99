#include "base/unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace base {
namespace {

TEST(UnicodeCaseTest, MapsEachCodePointOnItsOwn) {
  struct Case {
    std::string in, upper, lower;
  };
  const Case cases[] = {
      {"abc-XYZ", "ABC-XYZ", "abc-xyz"},
      {"σας é", "ΣΑΣ É", "σας é"},
      {"ΣΑΣ Ⅻ", "ΣΑΣ Ⅻ", "σασ ⅻ"},
      // title case, sharp s, long s, dotless and dotted i: one code point each
      {"ǅ ß ſ ı İ", "Ǆ ß S I İ", "ǆ ß ſ ı i"},
      {"Straße ﬁ", "STRAßE ﬁ", "straße ﬁ"},
      {"ÿ Ÿ µ", "Ÿ Ÿ Μ", "ÿ ÿ µ"},
      {"ⓐⓑ Ꭰ ꭰ", "ⒶⒷ Ꭰ Ꭰ", "ⓐⓑ ꭰ ꭰ"},
      // letters that came after Unicode 13 stay as they are
      {"\u2c2f\ua7c0", "\u2c2f\ua7c0", "\u2c2f\ua7c0"},
      // a byte that is not UTF-8 becomes U+FFFD
      {"\xff"
       "Ab",
       "\uFFFD"
       "AB",
       "\uFFFD"
       "ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUpper(c.in), c.upper) << c.in;
    EXPECT_EQ(ToLower(c.in), c.lower) << c.in;
  }
  // Every pair of the Latin Extended-A run maps both ways.
  for (char32_t r = 0x100; r < 0x130; r += 2) {
    EXPECT_EQ(ToLowerRune(r), r + 1);
    EXPECT_EQ(ToUpperRune(r + 1), r);
    EXPECT_EQ(ToUpperRune(r), r);
  }
}

TEST(UnicodeSpaceTest, TrimSpaceRemovesEveryWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"\u00a0x\u3000", "x"},
      {"\u2028x\u2029", "x"},
      {"\vx\f", "x"},
      {" \t\r\n x y \n", "x y"},
      {"\u1680\u205f\u202f\u0085\u2000\u200a", ""},
      // a zero-width space and the Mongolian vowel separator are no white space
      {"\u0085x\u200b", "x\u200b"},
      {"\u180ex\u2000", "\u180ex"},
      {" \xff ", "\xff"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(TrimSpace(in), want) << in;
}

TEST(UnicodePrintTest, UnassignedAndFormatCodePointsDoNotPrint) {
  for (char32_t r : {U' ', U'~', U'é', U'\u2603', U'\U0001F600'})
    EXPECT_TRUE(IsPrint(r)) << static_cast<std::uint32_t>(r);
  // controls, the no-break and soft hyphen, separators, unassigned (or assigned
  // after Unicode 13) and private use
  for (char32_t r : {U'\x7f', U'\u00a0', U'\u00ad', U'\u2028', U'\u0378', U'\U000103df',
                     U'\U00010570', U'\ue000', U'\U000e0001'}) {
    EXPECT_FALSE(IsPrint(r)) << static_cast<std::uint32_t>(r);
  }
}

// Letters of every case and script, the modifier letters among them, and
// decimal digits; not other numbers, marks, separators, or what Unicode 13
// had not yet assigned.
TEST(UnicodeLetterTest, LettersAndDecimalDigits) {
  for (char32_t r : {U'a', U'Z', U'7', U'\u00e9', U'\u01c5', U'\u00aa', U'\u0640', U'\u4e2d',
                     U'\u0663', U'\U0001d7d8', U'\U00031349'}) {
    EXPECT_TRUE(IsLetterOrDigit(r)) << static_cast<std::uint32_t>(r);
  }
  for (char32_t r : {U'_', U'\u00b2', U'\u216b', U'\u0301', U'\u2028', U'\U00010570', U'\U0002a6de',
                     U'\U00031350'}) {
    EXPECT_FALSE(IsLetterOrDigit(r)) << static_cast<std::uint32_t>(r);
  }
}

}  // namespace
}  // namespace base
