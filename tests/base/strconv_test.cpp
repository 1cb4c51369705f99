/*
 * Pins the number parsing, float formatting, quoting, escaping and ASCII case functions to exact
 * texts, error messages included. Most tests are tables: each row goes through one function, and
 * the row's input is printed on failure. Parsers and Unquote return a result that is asserted
 * before its value or error is read, so a wrong outcome ends the test instead of reading the
 * missing side. Expected messages of refused numbers are partly built with Quote, so a fault in
 * Quote shows up in those tests as well.
 */
#include "base/strconv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "error_of.h"

namespace base {
namespace {

TEST(ParseIntTest, AcceptsGoIntegerTexts) {
  struct Case {
    const char* text;
    int64_t want;
  };
  // Base 0 lets the prefix choose the base, and a bare leading zero means octal: 017 is 1 * 8 + 7
  // = 15. An underscore may stand between digits or right after a prefix. The last two rows are
  // the ends of the 64-bit range.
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
    auto got = ParseInt(c.text, 0);
    ASSERT_TRUE(got) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseIntTest, RefusesWithGoMessages) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // 08 is refused because the leading zero makes it octal, where 8 is no digit. The first two
  // out-of-range rows lie just one past either end of the 64-bit range.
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
      {"+-1", "invalid syntax"},
      {"9223372036854775808", "value out of range"},
      {"-9223372036854775809", "value out of range"},
      {"0xFFFFFFFFFFFFFFFFFF", "value out of range"},
  };
  for (const auto& c : cases) {
    auto got = ParseInt(c.text, 0);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message(),
              std::string("strconv.ParseInt: parsing ") + Quote(c.text) + ": " + c.reason);
  }
}

TEST(ParseIntTest, ExplicitBaseAndWidth) {
  EXPECT_EQ(ParseInt("ff", 16).value(), 255);
  EXPECT_FALSE(ParseInt("1_0", 10));  // separators only with the prefix rule
  // The third argument is the width in bits: 8 bits hold -128 to 127, so 128 is refused although
  // it would fit an int64_t.
  EXPECT_EQ(ParseInt("127", 10, 8).value(), 127);
  EXPECT_FALSE(ParseInt("128", 10, 8));
  EXPECT_EQ(ParseInt("-128", 10, 8).value(), -128);
}

TEST(QuoteRuneTest, GoEscapes) {
  EXPECT_EQ(QuoteRune('e'), "'e'");
  // Only the quote that delimits the literal is escaped; a double quote inside single quotes stays
  // bare.
  EXPECT_EQ(QuoteRune('\''), "'\\''");
  EXPECT_EQ(QuoteRune('\n'), "'\\n'");
  EXPECT_EQ(QuoteRune('"'), "'\"'");
  EXPECT_EQ(QuoteRune(0x01), "'\\x01'");
}

TEST(StrconvTest, QuoteEscapesWhatIsNotPrintable) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"v1.x", R"("v1.x")"},
      {"a\"b\\", R"("a\"b\\")"},
      {"\n\t\a", R"("\n\t\a")"},
      {std::string("\x01\x7f", 2), R"("\x01\x7f")"},
      {"\xff", R"("\xff")"},
      {"é\u00a0\u2028", R"("é\u00a0\u2028")"},
      // unassigned code points
      {"\u0378\U000103df", R"("\u0378\U000103df")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.out);
}

TEST(StrconvTest, AsciiQuotingEscapesEveryOtherCharacter) {
  EXPECT_EQ(QuoteAscii("é😀\x01\xff\""), R"("\u00e9\U0001f600\x01\xff\"")");
  EXPECT_EQ(QuoteRuneAscii(0xE9), R"('\u00e9')");
  EXPECT_EQ(QuoteRuneAscii('\''), R"('\'')");
  // A surrogate is no character by itself, so it is written as the replacement character U+FFFD.
  EXPECT_EQ(QuoteRuneAscii(0xD800), R"('\ufffd')");
}

TEST(FormatFloatTest, EachFormWithAndWithoutPrecision) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Precision -1 asks for the shortest digits that read back as the same value. Ties round to
  // even: 2.5 gives 2, and 3, which is 0x1.8p+01, gives 0X1P+02 without fraction digits. Rounding
  // the largest double up carries into the exponent, 1024. Form 'b' writes an integer mantissa and
  // a power of two, and ignores the precision: 1 is 4503599627370496 * 2^-52.
  const struct {
    double v;
    char format;
    int precision;
    const char* want;
  } cases[] = {
      {1, 'x', -1, "0x1p+00"},
      {3, 'X', 0, "0X1P+02"},
      {5e-324, 'x', -1, "0x1p-1074"},
      {0, 'x', 2, "0x0.00p+00"},
      {-0.0, 'x', -1, "-0x0p+00"},
      {1.03125, 'x', 1, "0x1.0p+00"},
      {1.7976931348623157e+308, 'x', 0, "0x1p+1024"},
      {1.0 / 3, 'x', 15, "0x1.555555555555500p-02"},
      {5e-324, 'b', -1, "1p-1074"},
      {1, 'b', 3, "4503599627370496p-52"},
      {-0.0, 'b', -1, "-0p-1074"},
      {1e+300, 'b', -1, "6724873095247260p+944"},
      {0.1, 'e', -1, "1e-01"},
      {1e+21, 'f', -1, "1000000000000000000000"},
      {123456789, 'g', -1, "1.23456789e+08"},
      {0.1, 'f', 30, "0.100000000000000005551115123126"},
      {2.5, 'f', 0, "2"},
      {1e-07, 'G', 3, "1E-07"},
      {100000, 'g', 3, "1e+05"},
      {nan, 'g', -1, "NaN"},
      {-inf, 'e', 3, "-Inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.v, c.format, c.precision), c.want)
        << c.v << " " << c.format << " " << c.precision;
  }
}

TEST(StrconvTest, IntegerAndBooleanParserErrors) {
  EXPECT_EQ(*ParseInt("+42"), 42);
  EXPECT_EQ(*ParseInt("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(ErrorOf(ParseInt("4.2")), R"(strconv.ParseInt: parsing "4.2": invalid syntax)");
  EXPECT_EQ(ErrorOf(ParseInt("")), R"(strconv.ParseInt: parsing "": invalid syntax)");
  EXPECT_EQ(ErrorOf(ParseInt("-")), R"(strconv.ParseInt: parsing "-": invalid syntax)");
  EXPECT_EQ(ErrorOf(ParseInt("9223372036854775808")),
            R"(strconv.ParseInt: parsing "9223372036854775808": value out of range)");
  // The digits overflow before the x is reached, so the range error wins over the syntax error.
  // ParseFloat decides the other way for 1e400x.
  EXPECT_EQ(ErrorOf(ParseInt("99999999999999999999x")),
            R"(strconv.ParseInt: parsing "99999999999999999999x": value out of range)");
  EXPECT_EQ(ErrorOf(Atoi("x")), R"(strconv.Atoi: parsing "x": invalid syntax)");
  EXPECT_EQ(*ParseUint("18446744073709551615"), 18446744073709551615u);
  EXPECT_EQ(ErrorOf(ParseUint("18446744073709551616")),
            R"(strconv.ParseUint: parsing "18446744073709551616": value out of range)");
  // The unsigned parser takes no sign at all, not even a plus.
  EXPECT_EQ(ErrorOf(ParseUint("+1")), R"(strconv.ParseUint: parsing "+1": invalid syntax)");
  EXPECT_EQ(ErrorOf(ParseBool("yes")), R"(strconv.ParseBool: parsing "yes": invalid syntax)");
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(*ParseBool(t));
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_FALSE(*ParseBool(f));
}

TEST(ParseFloatTest, DecimalAndHexadecimalSyntax) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // A hexadecimal number needs a binary exponent: -0x1.8p1 is -1.5 * 2 = -3. Values too small for
  // a double become 0 without an error, whereas those too large are refused in the next test.
  const struct {
    const char* text;
    double want;
  } cases[] = {
      {"1.5", 1.5},     {"-2e3", -2000},      {"+.5", 0.5},           {"5.", 5},
      {"0x1p-2", 0.25}, {"-0x1.8p1", -3},     {"0X1P+2", 4},          {"0x.8p1", 1},
      {"1e-400", 0},    {"0x1p-2000", 0},     {"4.9e-324", 4.9e-324}, {"inf", kInf},
      {"+Inf", kInf},   {"-Infinity", -kInf}, {"1_000.5", 1000.5},    {".5_5", 0.55},
      {"1e1_0", 1e10},  {"0x_1p0", 1},
  };
  for (const auto& c : cases) {
    auto got = ParseFloat(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.text;
  }
  auto tiny = ParseFloat("-1e-400");
  ASSERT_TRUE(tiny);
  // Negative zero compares equal to 0, so only signbit can tell that the sign was kept.
  EXPECT_TRUE(*tiny == 0 && std::signbit(*tiny)) << "an underflow keeps its sign";
  // NaN equals nothing, itself included, so it can't be a row of the table. The fallback 0 makes a
  // refused parse fail here.
  EXPECT_TRUE(std::isnan(ParseFloat("NaN").value_or(0)));
}

TEST(ParseFloatTest, RefusesWithGoMessages) {
  // The whole text must be well formed before its size matters, so 1e400x is a syntax error. An
  // underscore needs a digit on both sides, which rules out ._5 and 1_e5.
  const struct {
    const char* text;
    bool range;
  } cases[] = {
      {"1e400", true}, {"-1e400", true},  {"0x1p5000", true}, {"0x1.8", false}, {"0x", false},
      {"0xp1", false}, {"0x-1p2", false}, {"", false},        {"++1", false},   {"+-1", false},
      {"1.5x", false}, {"1e400x", false}, {"0x1p", false},    {"-", false},     {"._5", false},
      {"1__0", false}, {"1_", false},     {"_1", false},      {"1_e5", false},
  };
  for (const auto& c : cases) {
    auto got = ParseFloat(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message(), std::string("strconv.ParseFloat: parsing ") + Quote(c.text) +
                                         (c.range ? ": value out of range" : ": invalid syntax"));
    // The error carries a NumError besides its text, so callers can tell overflow from bad syntax
    // without comparing messages.
    const auto* num = got.error().detail<NumError>();
    ASSERT_NE(num, nullptr) << c.text;
    EXPECT_EQ(num->out_of_range, c.range) << c.text;
  }
}

TEST(StrconvTest, EscapeWritesOnlyTheLettersAsked) {
  const struct {
    char32_t c;
    const char* letters;
    const char* out;
  } cases[] = {
      {'\n', "nrt", "\\n"}, {'\f', "nrt", ""}, {'\f', "nrtf", "\\f"},    {'\\', "\\", "\\\\"},
      {'"', "\"", "\\\""},  {'\'', "\"", ""},  {'\a', "abfnrtv", "\\a"}, {'x', "abfnrtvx", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    // The return value tells whether an escape was written; on false the output stays untouched.
    // The letter x is no escapable character, so listing it among the letters changes nothing.
    EXPECT_EQ(AppendEscape(out, c.c, c.letters), *c.out != '\0') << c.out;
    EXPECT_EQ(out, c.out);
  }
}

TEST(StrconvTest, EscapeControlsShowsEachControlCharacterVisibly) {
  // The row with a NUL gives its length, 5, because a string built from the bare literal would end
  // at the NUL.
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"plain key/with blanks", "plain key/with blanks"},
      {"tab\tstays", "tab\tstays"},
      {"a\nb\rc", "a\\nb\\rc"},
      {"\a\b\f\v", "\\a\\b\\f\\v"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\a"},
      {std::string("nul\0!", 5), "nul\\x00!"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      // Backslashes, UTF-8 and bytes that are no UTF-8 are no controls of a terminal's own.
      {"back\\slash \xe5\x90\x8d \x9b\xff", "back\\slash \xe5\x90\x8d \x9b\xff"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeControls(c.text), c.escaped) << c.escaped;
    // The appending form must keep what the string already holds, hence the prefix.
    std::string appended = "> ";
    AppendEscapedControls(appended, c.text);
    EXPECT_EQ(appended, "> " + c.escaped);
  }
}

TEST(AsciiCaseTest, OnlyAsciiLettersChange) {
  struct Case {
    std::string text, lower, upper;
  };
  // The strings carry their own length, so the last row also shows that a NUL byte doesn't end the
  // conversion.
  const Case cases[] = {
      {"Content-MD5", "content-md5", "CONTENT-MD5"},
      {"", "", ""},
      // The neighbours of the letters and every UTF-8 byte stay as they are.
      {"@[`{", "@[`{", "@[`{"},
      {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\xA9"},
      {std::string("A\0b", 3), std::string("a\0b", 3), std::string("A\0B", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToLowerAscii(c.text), c.lower) << c.text;
    EXPECT_EQ(ToUpperAscii(c.text), c.upper) << c.text;
    EXPECT_TRUE(EqualFoldAscii(c.lower, c.upper)) << c.text;
  }
  struct Fold {
    std::string_view a, b;
    bool equal;
  };
  // @ and ` are 0x40 and 0x60, apart by the same 0x20 as A and a, so a comparison that merely
  // ignored that bit would wrongly match them. The same goes for [ and {, and for the second bytes
  // of É and é. The last row is the Kelvin sign, which full Unicode folding would match with k.
  const Fold folds[] = {
      {"x-zib-Meta", "X-ZIB-META", true},
      {"INFO", "info", true},
      {"info", "inf", false},
      {"@", "`", false},
      {"[", "{", false},
      {"\xC3\x89", "\xC3\xA9", false},
      {"", "", true},
      {"k", "\xE2\x84\xAA", false},
  };
  for (const Fold& f : folds) EXPECT_EQ(EqualFoldAscii(f.a, f.b), f.equal) << f.a << " " << f.b;
}

TEST(UnquoteTest, DoubleQuotedAndRawLiterals) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("a\nb")", "a\nb"},
      {R"("\x41\101\u00e9\U0001F600")", "AAé😀"},
      // \x and octal escapes are bytes; a raw byte that is not UTF-8 is U+FFFD
      {R"("\xff")", "\xff"},
      {"\"\xff\"", "\uFFFD"},
      {R"("\"\\")", "\"\\"},
      // a back-quoted literal is as it stands, less its carriage returns
      {"`a\\n\r\nb`", "a\\n\nb"},
  };
  for (const auto& [in, want] : cases) {
    auto got = Unquote(in);
    ASSERT_TRUE(got) << in << ": " << got.error().message();
    EXPECT_EQ(*got, want) << in;
  }
  // Refused are an escaped single quote inside double quotes, an unknown escape, a missing end
  // quote, too few hex digits, octal 400 (256, more than a byte), a surrogate, a raw line break, a
  // single-quoted text and a back quote inside a raw literal.
  for (const std::string in : {R"("\'")", R"("\q")", R"("a)", R"("\u00")", R"("\400")",
                               R"("\ud800")", "\"a\nb\"", "'a'", "`a`b`"}) {
    auto got = Unquote(in);
    ASSERT_FALSE(got) << in;
    EXPECT_EQ(got.error().message(), "invalid syntax") << in;
  }
}

TEST(UnquoteTest, OneCharacterOfACharacterConstant) {
  struct Case {
    std::string in;
    char32_t value;
    bool multibyte;
    std::size_t size;
  };
  const Case cases[] = {
      {"a'", 'a', false, 1},       {"\\n'", '\n', false, 2},   {"\\''", '\'', false, 2},
      {"é'", 0xE9, true, 2},       {"\\377'", 0xFF, false, 4}, {"\\x41'", 'A', false, 4},
      {"\\u00e9'", 0xE9, true, 6},
  };
  for (const auto& c : cases) {
    auto got = UnquoteChar(c.in, '\'');
    ASSERT_TRUE(got) << c.in << ": " << got.error().message();
    EXPECT_EQ(got->value, c.value) << c.in;
    EXPECT_EQ(got->multibyte, c.multibyte) << c.in;
    EXPECT_EQ(got->size, c.size) << c.in;
  }
  // the other quote may not be escaped, the own one must be
  for (const std::string in : {"\\\"'", "'", "\\", "\\x4"})
    EXPECT_FALSE(UnquoteChar(in, '\'')) << in;
}

}  // namespace
}  // namespace base
