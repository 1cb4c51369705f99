/*
 * Pins how loosely typed JSON members become C++ integers, bools, strings and floats, and which
 * inputs are refused. The tables parse a JSON text, run one decoder and compare the text made by
 * Show, so values and error messages share one expected column. The last two tests look a member
 * up in an object and write it to an existing variable, which keeps its value when the member is
 * absent.
 */
#include "cloudsdk/sdk/responses/fuzzy.h"

#include <gtest/gtest.h>

namespace cloudsdk::responses {
namespace {

using nlohmann::json;

template <class T>
std::string Show(const base::Result<T>& r) {
  if (!r) return "error: " + r.error().message();
  // Strings are returned bare because a JSON dump would put quotes around them.
  if constexpr (std::is_same_v<T, std::string>) {
    return *r;
  } else if constexpr (std::is_same_v<T, bool>) {
    return *r ? "true" : "false";
  } else {
    // The dump keeps a decimal point on whole floating-point values, so 3 decoded as a double
    // shows as "3.0".
    return json(*r).dump();
  }
}

struct Case {
  const char* input;  // JSON text of the member
  const char* want;
};

TEST(FuzzyTest, IntegerField) {
  const Case cases[] = {
      {R"("")", "0"},
      {R"("12")", "12"},
      {R"("1.9")", "1"},
      {"true", "1"},
      {"false", "0"},
      {"null", "0"},
      {"12", "12"},
      {"-7.5", "-7"},
      {"[1]", "error: fuzzyIntegerDecoder: not number or string"},
      {"{}", "error: fuzzyIntegerDecoder: not number or string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Fractions are cut toward zero, so -7.5 gives -7, and an empty string or null counts as 0.
    EXPECT_EQ(Show(FuzzyInt64(json::parse(c.input))), c.want);
  }
}

TEST(FuzzyTest, IntegerBounds) {
  EXPECT_EQ(Show(FuzzyInt8(json::parse("300.5"))), "error: fuzzy decode int8: exceed range");
  EXPECT_EQ(Show(FuzzyInt8(json::parse("127.0"))), "127");
  EXPECT_EQ(Show(FuzzyInt8(json::parse("-127.9"))), "-127");
  // The range is checked before the fraction is dropped: 127.9 is refused although cutting it
  // would give 127, while 127.0 passes.
  EXPECT_EQ(Show(FuzzyInt8(json::parse("127.9"))), "error: fuzzy decode int8: exceed range");
  EXPECT_EQ(Show(FuzzyInt8(json::parse("-128.5"))), "error: fuzzy decode int8: exceed range");
  EXPECT_EQ(Show(FuzzyUint8(json::parse("\"-1.0\""))), "error: fuzzy decode uint8: exceed range");
  EXPECT_EQ(Show(FuzzyInt16(json::parse("40000"))), "error: fuzzy decode int16: overflow");
  EXPECT_EQ(Show(FuzzyUint32(json::parse("4294967295"))), "4294967295");
  // This is the largest 64-bit value. A detour through double would round it up to 2^64, out of
  // range.
  EXPECT_EQ(Show(FuzzyUint64(json::parse("\"18446744073709551615\""))), "18446744073709551615");
  EXPECT_FALSE(FuzzyInt32(json::parse("\"abc\"")));
}

TEST(FuzzyTest, BoolField) {
  const Case cases[] = {
      {R"("TRUE")", "true"},
      {R"("")", "false"},
      {R"("False")", "false"},
      {R"("1")", "error: fuzzyBoolDecoder: unsupported bool value: 1"},
      {"2", "true"},
      {"0", "false"},
      {"1.5", "error: fuzzyBoolDecoder: get value from json.number failed"},
      {"null", "false"},
      {"true", "true"},
      {"[]", "error: fuzzyBoolDecoder: not number or string or nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Words match in either case and a whole number is true unless 0, but the string "1" is
    // refused although the number 2 is accepted.
    EXPECT_EQ(Show(FuzzyBool(json::parse(c.input))), c.want);
  }
}

TEST(FuzzyTest, StringAndFloatFields) {
  const Case strings[] = {
      {"1.5", "1.5"},  {"false", "false"},
      {"null", ""},    {"12", "12"},
      {R"("x")", "x"}, {"{}", "error: fuzzyStringDecoder: not number or string or bool"},
  };
  for (const Case& c : strings) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Show(FuzzyString(json::parse(c.input))), c.want);
  }
  const Case floats[] = {
      {R"("2.5")", "2.5"}, {R"("")", "0.0"},
      {"true", "1.0"},     {"null", "0.0"},
      {"3", "3.0"},        {"[1]", "error: nullableFuzzyFloat64Decoder: not number or string"},
  };
  for (const Case& c : floats) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Show(FuzzyFloat64(json::parse(c.input))), c.want);
  }
  EXPECT_EQ(Show(FuzzyFloat32(json::parse(R"("0.25")"))), "0.25");
}

TEST(FuzzyTest, DecodeMemberLeavesAbsentFieldsAlone) {
  const json body = json::parse(R"({"Name":null,"Count":"3"})");
  std::string name = "kept";
  int count = 0;
  bool flag = true;
  ASSERT_TRUE(DecodeMember(body, "Name", name));
  ASSERT_TRUE(DecodeMember(body, "Count", count));
  // An absent member still counts as success. Only a present one writes: the null resets name to
  // empty, while flag stays true.
  ASSERT_TRUE(DecodeMember(body, "Flag", flag));
  EXPECT_EQ(name, "");
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(flag);
}

TEST(FuzzyTest, MembersInAnyCasePreferTheExactName) {
  const json object = {{"vpcid", "folded"}, {"VpcId", "exact"}, {"Zone", 3}};
  std::string vpc, zone, missing = "kept";
  ASSERT_TRUE(DecodeMemberAnyCase(object, "VpcId", vpc));
  ASSERT_TRUE(DecodeMemberAnyCase(object, "ZONE", zone));
  ASSERT_TRUE(DecodeMemberAnyCase(object, "Other", missing));
  // Both "vpcid" and "VpcId" match when case is ignored, so the exact spelling has to win.
  EXPECT_EQ(vpc, "exact");
  EXPECT_EQ(zone, "3");
  EXPECT_EQ(missing, "kept");
  EXPECT_EQ(FindMemberAnyCase(json::array(), "a"), nullptr);
}

}  // namespace
}  // namespace cloudsdk::responses
