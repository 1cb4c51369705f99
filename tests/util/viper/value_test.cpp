/*
 * Pins how values of each kind turn into a bool, an integer, text, a list of texts or a map of
 * texts, and how one CSV record is split. The tables pair an input with its wanted result, and an
 * input that has no counterpart in the target kind yields false, 0, empty text or an empty
 * container instead of an error. Among the functions tested here only readAsCSV tells failure
 * apart, by an empty optional.
 */
#include "util/viper/value.h"

#include <gtest/gtest.h>

#include <limits>

namespace viper {
namespace {

// The C++ type that built the value decides the result for integers, so the casts in this table
// matter: a std::int64_t of 1 is false while a MachineInt of 2 is true.
TEST(ValueTest, BoolConversions) {
  struct Case {
    Value value;
    bool want;
  } cases[] = {
      {Value(), false},
      {Value(true), true},
      {Value("T"), true},
      {Value("True"), true},
      {Value("1"), true},
      {Value("yes"), false},
      {Value("F"), false},
      {Value(std::int64_t{1}), false},  // a file's integer is not a switch
      {Value(MachineInt{2}), true},     // an integer flag is
      {Value(MachineInt{0}), false},
      {Value(1.0), false},
  };
  for (const Case& c : cases) EXPECT_EQ(ToBool(c.value), c.want) << ToString(c.value);
}

// The prefix picks the base: "017" is 1*8+7 = 15 and "-0b101" is -(4+1) = -5, while "08" gives 0
// because 8 is no octal digit. One underscore may stand between digits or right after the prefix.
// A number one past the 64-bit range gives 0, not the nearest limit, and doubles are cut toward
// zero.
TEST(ValueTest, IntConversions) {
  struct Case {
    Value value;
    std::int64_t want;
  } cases[] = {
      {Value(), 0},
      {Value(true), 1},
      {Value(2.9), 2},
      {Value(-2.9), -2},
      {Value(std::int64_t{7}), 7},
      {Value(MachineInt{-3}), -3},
      {Value("0x1F"), 31},
      {Value("0X1f"), 31},
      {Value("08"), 0},
      {Value("017"), 15},
      {Value("0o17"), 15},
      {Value("-0b101"), -5},
      {Value("+12"), 12},
      {Value("1_000"), 1000},
      {Value("0x_1F"), 31},
      {Value("_1"), 0},
      {Value("1_"), 0},
      {Value("1__0"), 0},
      {Value("0x"), 0},
      {Value("1.0"), 0},
      {Value(" 1"), 0},
      {Value("9223372036854775807"), std::numeric_limits<std::int64_t>::max()},
      {Value("9223372036854775808"), 0},
      {Value("-9223372036854775808"), std::numeric_limits<std::int64_t>::min()},
      {Value(Map{}), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ToInt(c.value), c.want) << ToString(c.value);
}

// A double is written without an exponent, in the fewest digits that read back as the same double.
TEST(ValueTest, StringConversions) {
  struct Case {
    Value value;
    std::string want;
  } cases[] = {
      {Value(), ""},
      {Value("x"), "x"},
      {Value(false), "false"},
      {Value(std::int64_t{-5}), "-5"},
      {Value(MachineInt{5}), "5"},
      {Value(1e21), "1000000000000000000000"},
      {Value(0.5), "0.5"},
      {Value(0.1 + 0.2), "0.30000000000000004"},
      {Value(DateTime{"1979-05-27T07:32:00Z"}), "1979-05-27T07:32:00Z"},
      {Value(Map{{"a", Value("b")}}), ""},
      {Value(List{Value("a")}), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ToString(c.value), c.want);
}

// Text is split at runs of blanks, and another scalar becomes a list of one. A list element
// without a text form stays as "", so positions are kept.
TEST(ValueTest, StringSliceConversions) {
  EXPECT_EQ(ToStringSlice(Value("  one \t two   three ")), (StringList{"one", "two", "three"}));
  EXPECT_TRUE(ToStringSlice(Value()).empty());
  EXPECT_TRUE(ToStringSlice(Value(Map{})).empty());
  EXPECT_EQ(ToStringSlice(Value(List{Value("a"), Value(std::int64_t{2}), Value(Map{})})),
            (StringList{"a", "2", ""}));
  EXPECT_EQ(ToStringSlice(Value(StringList{"x", "y"})), (StringList{"x", "y"}));
  EXPECT_EQ(ToStringSlice(Value(std::int64_t{5})), (StringList{"5"}));
}

TEST(ValueTest, StringMapConversions) {
  EXPECT_TRUE(ToStringMapString(Value()).empty());
  EXPECT_EQ(ToStringMapString(Value(Map{{"a", Value(std::int64_t{1})}, {"b", Value(Map{})}})),
            (StringMap{{"a", "1"}, {"b", ""}}));
  EXPECT_EQ(ToStringMapString(Value(R"({"k":"v","j":"w"})")), (StringMap{{"k", "v"}, {"j", "w"}}));
  // Decoding stops at the first value that is not text.
  EXPECT_EQ(ToStringMapString(Value(R"({"z":"1","a":2,"b":"3"})")), (StringMap{{"z", "1"}}));
  EXPECT_TRUE(ToStringMapString(Value("{not json")).empty());
  EXPECT_TRUE(ToStringMapString(Value(std::int64_t{3})).empty());
}

// Only the first record is read, after skipping blank lines. Empty text gives an empty list, but a
// lone line feed holds no record and is a failure, as is a misplaced or unclosed quote.
TEST(ValueTest, readAsCSV) {
  struct Case {
    std::string text;
    std::optional<StringList> want;
  } cases[] = {
      {"", StringList{}},
      {"a", StringList{"a"}},
      {"a,b", StringList{"a", "b"}},
      {"a,", StringList{"a", ""}},
      {R"("a,b",c)", StringList{"a,b", "c"}},
      {R"("say ""hi""")", StringList{R"(say "hi")"}},
      {"\"two\nlines\",x", StringList{"two\nlines", "x"}},
      {"a,b\nc,d", StringList{"a", "b"}},
      {"a\r\nb", StringList{"a"}},
      {"\n\na", StringList{"a"}},
      {"a\"b", std::nullopt},
      {"\"a\"x", std::nullopt},
      {"\"open", std::nullopt},
      {"\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(readAsCSV(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace viper
