/*
 * Pins down the exact text the JSON code writes and the errors it reports, mostly through tables
 * of input and expected output. The first tests cover numbers alone: a value or integer becomes
 * digits, and one of two rules then lays the digits out. The next cover writing documents, where
 * member order, indent and HTML escaping vary, and reading them, where the number mode decides
 * which C++ type a literal becomes. Several tests read a document and write it again, so a change
 * to either side can break them. Failures come back as results, and ErrorOf turns them into text
 * to compare.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/strconv.h"
#include "error_of.h"

namespace base {
namespace {

TEST(FormatFloatTest, DefaultTextSwitchesToExponentOutsideMinus4To5) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {123456, "123456"},
      {1000000, "1e+06"},
      {1234567, "1.234567e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {0.000123, "0.000123"},
      {2.5, "2.5"},
      {150, "150"},
      {-42.75, "-42.75"},
      {0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {1e21, "1e+21"},
      {1.5e100, "1.5e+100"},
      {5e-324, "5e-324"},
      {9007199254740993.0, "9.007199254740992e+15"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  // Text is compared, not numbers, since NaN equals nothing and -0 would equal 0.
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.value), c.text) << c.value;
}

// IntegerDigits takes the sign and the magnitude apart and never goes through a double, so
// 9007199254740993 keeps its final 3 here, while the same number given to FormatFloat ends in 2.
// Trailing zeros are dropped once an exponent is used: the 20 digits of 12345678901234567890 leave
// 19 in the output.
TEST(FormatFloatTest, ExactIntegerDigitsFollowTheSameRule) {
  EXPECT_EQ(FormatDefault(IntegerDigits(false, 12345678901234567890u)), "1.234567890123456789e+19");
  EXPECT_EQ(FormatDefault(IntegerDigits(true, 9007199254740993u)), "-9.007199254740993e+15");
  EXPECT_EQ(FormatDefault(IntegerDigits(false, 100000)), "100000");
  EXPECT_EQ(FormatDefault(IntegerDigits(false, 0)), "0");
}

TEST(FormatFloatTest, Float32DigitsAreTheFewestThatReadBackAsTheFloat) {
  EXPECT_EQ(FormatDefault(ShortestDigits(0.1f)), "0.1");  // not 0.10000000149011612
  // 16777217 is 2^24 + 1, one more than a float can hold exactly, so the argument is already
  // 16777216 when it arrives.
  EXPECT_EQ(FormatDefault(ShortestDigits(16777217.0f)), "1.6777216e+07");
  EXPECT_EQ(FormatDefault(ShortestDigits(-1e-7f)), "-1e-07");
}

// The plain range is wider than in FormatFloat: 1e20 is written out with all its 21 digits, and
// 0.000001 still has no exponent. The exponent is not padded either, so 0.0000001 gives 1e-7,
// where the default form would give 1e-07. Positive exponents keep their plus sign.
TEST(FormatJsonFloatTest, ExponentOnlyBelow1eMinus6OrFrom1e21) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {150, "150"},
      {1000000, "1000000"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {-1.5e300, "-1.5e+300"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {-0.0, "-0"},
      {123456789.125, "123456789.125"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatJsonFloat(c.value), c.text) << c.value;
}

TEST(WriteJsonTest, FormsOfOneDocument) {
  // Json sorts its keys, so b, a, c come out as a, b, c. The braces after "b" make an array
  // because 1.0 is not a key and value pair. The empty object and array are spelled out because
  // empty braces would make a null.
  const Json doc = {{"b", {1.0, "<&>"}}, {"a", Json::object()}, {"c", Json::array()}};
  // Members left out of a form keep their defaults, and the first case shows these: compact, HTML
  // characters escaped, no line end. With an indent, each level repeats the given string once
  // more, a space follows the colon, and empty containers stay closed on one line.
  const struct {
    JsonForm form;
    const char* text;
  } cases[] = {
      {{}, R"({"a":{},"b":[1,"\u003c\u0026\u003e"],"c":[]})"},
      {{.escape_html = false, .newline = true}, "{\"a\":{},\"b\":[1,\"<&>\"],\"c\":[]}\n"},
      {{.indent = "  "},
       "{\n  \"a\": {},\n  \"b\": [\n    1,\n    \"\\u003c\\u0026\\u003e\"\n  ],\n  \"c\": []\n}"},
      {{.indent = " "},
       "{\n \"a\": {},\n \"b\": [\n  1,\n  \"\\u003c\\u0026\\u003e\"\n ],\n \"c\": []\n}"},
      {{.indent = "\t"},
       "{\n\t\"a\": {},\n\t\"b\": [\n\t\t1,\n\t\t\"\\u003c\\u0026\\u003e\"\n\t],\n\t\"c\": []\n}"},
  };
  for (const auto& c : cases) {
    auto text = WriteJson(doc, c.form);
    // Stops the test before a failed result is dereferenced below.
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, c.text);
  }
  EXPECT_EQ(*Marshal(Json(nullptr)), "null");
  EXPECT_EQ(*MarshalIndent(Json::array(), "  "), "[]");
}

// OrderedJson writes members in the order they were added, including those added later by index.
// The order of "keys" is settled earlier, by std::map, which holds a before z whatever the order
// of the initializer.
TEST(WriteJsonTest, RecordsKeepFieldOrderAndNestedMapsAreSorted) {
  OrderedJson record = {{"httpCode", -1}, {"errorCode", "ClientError"}};
  record["requestID"] = "";
  record["keys"] = std::map<std::string, int>{{"z", 1}, {"a", 2}};
  record["list"] = nullptr;
  // The largest unsigned 64-bit value. Going through a double would round it up to
  // 18446744073709551616.
  record["size"] = std::uint64_t{18446744073709551615u};
  EXPECT_EQ(*Marshal(record),
            R"({"httpCode":-1,"errorCode":"ClientError","requestID":"","keys":{"a":2,"z":1},)"
            R"("list":null,"size":18446744073709551615})");
  EXPECT_EQ(*MarshalIndent(OrderedJson{{"b", 1}, {"a", true}}, "    "),
            "{\n    \"b\": 1,\n    \"a\": true\n}");
}

TEST(WriteJsonTest, StringEscapes) {
  const struct {
    std::string in;
    const char* out;
    const char* out_raw;
  } cases[] = {
      {"plain", R"("plain")", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")", R"("q\"b\\")"},
      {"\n\r\t", R"("\n\r\t")", R"("\n\r\t")"},
      {std::string("\x01\x08\x0c\x1f\x7f", 5), "\"\\u0001\\u0008\\u000c\\u001f\x7f\"",
       "\"\\u0001\\u0008\\u000c\\u001f\x7f\""},
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")", R"("a<b>&c")"},
      {"\u2028\u2029", R"("\u2028\u2029")", R"("\u2028\u2029")"},
      {"é😀/", "\"é😀/\"", "\"é😀/\""},
      {"bad\xff\xc3(", R"("bad\ufffd\ufffd(")", R"("bad\ufffd\ufffd(")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteJson(c.in), c.out) << c.in;
    EXPECT_EQ(QuoteJson(c.in, false), c.out_raw) << c.in;
    // Object keys must be escaped just as string values are. The single pair in braces makes an
    // object with one member.
    EXPECT_EQ(*Marshal(Json{{c.in, 0}}), std::string("{") + c.out + ":0}");
  }
}

// JSON has no spelling for NaN or the infinities, so the whole document fails, however deep the
// value sits. A binary value is refused as well, though its message is left open here.
TEST(WriteJsonTest, NonFiniteNumbersCannotBeWritten) {
  EXPECT_EQ(ErrorOf(Marshal(Json{{"a", std::nan("")}})), "json: unsupported value: NaN");
  EXPECT_EQ(ErrorOf(Marshal(Json::array({-std::numeric_limits<double>::infinity()}))),
            "json: unsupported value: -Inf");
  EXPECT_FALSE(Marshal(Json::binary({1, 2})));
}

TEST(ParseJsonTest, ReaderErrorTexts) {
  // Text that stops inside a number or a literal is reported as a space at that point, as for
  // "1e+" and "nul", while an open array or empty input gives the unexpected end. Characters are
  // named byte by byte: \xc3\xa9 is reported as its first byte, U+00C3. In "01" the zero is
  // already a complete number, so the 1 counts as text after it.
  const struct {
    // A std::string, not a pointer, so that inputs with a NUL inside can carry their length.
    std::string in;
    const char* error;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"  \n", "unexpected end of JSON input"},
      {"job.json", "invalid character 'j' looking for beginning of value"},
      {"{} x", "invalid character 'x' after top-level value"},
      {"01", "invalid character '1' after top-level value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"[1 2]", "invalid character '2' after array element"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"'a'", R"(invalid character '\'' looking for beginning of value)"},
      {"\"a\nb\"", R"(invalid character '\n' in string literal)"},
      {R"("\x")", "invalid character 'x' in string escape code"},
      {R"("\u12g4")", R"(invalid character 'g' in \u hexadecimal character escape)"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"1.x", "invalid character 'x' after decimal point in numeric literal"},
      {"1e+", "invalid character ' ' in exponent of numeric literal"},
      {"tx", "invalid character 'x' in literal true (expecting 'r')"},
      {"fals", "invalid character ' ' in literal false (expecting 'e')"},
      {"nul", "invalid character ' ' in literal null (expecting 'l')"},
      {"\xc3\xa9", "invalid character 'Ã' looking for beginning of value"},
      {"[", "unexpected end of JSON input"},
      {"\xEF\xBB\xBF{}", "invalid character 'ï' looking for beginning of value"},
      {"[1e400, 1e999]", "json: cannot unmarshal number 1e400 into Go value of type float64"},
      {"[1e400, x]", "invalid character 'x' looking for beginning of value"},
      // A NUL byte is a character like any other, never the end of the text.
      {std::string("[1,2,3]\0abc", 11), R"(invalid character '\x00' after top-level value)"},
      {std::string("1000000000") + '\0' + "00000000",
       R"(invalid character '\x00' after top-level value)"},
      {std::string("\0", 1), R"(invalid character '\x00' looking for beginning of value)"},
      {std::string("[1\0]", 4), R"(invalid character '\x00' after array element)"},
      {std::string("\"a\0\"", 4), R"(invalid character '\x00' in string literal)"},
      {std::string("tru\0", 4), R"(invalid character '\x00' in literal true (expecting 'e'))"},
      {std::string("\xEF\xBB\xBF\0", 4), "invalid character 'ï' looking for beginning of value"},
      {std::string(10001, '['), "invalid character '[' exceeded max depth"},
      {std::string(10001, '[') + std::string(10001, ']'),
       "invalid character '[' exceeded max depth"},
  };
  // Syntax errors come before range errors: "[1e400, x]" complains about x although the number
  // that overflows a double stands earlier. When the syntax holds, the first such number is named,
  // hence 1e400 and not 1e999.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(ParseJson(c.in)), c.error) << c.in;
  // The deepest nesting accepted; one level more fails in the table above.
  EXPECT_TRUE(ParseJson(std::string(10000, '[') + std::string(10000, ']')));
}

// The limit is 2^53 = 9007199254740992, up to which a double holds each integer exactly. That
// value itself is still read as a float, and one step beyond it in magnitude becomes a 64-bit
// integer. An integer too long for 64 bits falls back to a float and loses digits.
TEST(ParseJsonTest, NumbersAreFloatsExceptLargeIntegers) {
  auto doc = ParseJson(
      R"({"a":150,"a":1.5,"n":-7,"big":12345678901234567890,)"
      R"("neg":-9007199254740993,"edge":9007199254740992,"huge":123456789012345678901234,"z":-0})");
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_TRUE((*doc)["a"].is_number_float());
  EXPECT_EQ((*doc)["a"].get<double>(), 1.5);  // the last duplicate wins
  EXPECT_TRUE((*doc)["n"].is_number_float());
  EXPECT_TRUE((*doc)["edge"].is_number_float());
  EXPECT_EQ((*doc)["big"].get<std::uint64_t>(), 12345678901234567890u);
  EXPECT_EQ((*doc)["neg"].get<std::int64_t>(), -9007199254740993);
  EXPECT_TRUE((*doc)["huge"].is_number_float());
  // Written again, whole floats show no decimal point, and -0 keeps its sign because it was read
  // as a float.
  EXPECT_EQ(*Marshal(*doc),
            R"({"a":1.5,"big":12345678901234567890,"edge":9007199254740992,)"
            R"("huge":1.2345678901234569e+23,"n":-7,"neg":-9007199254740993,"z":-0})");
}

// In this mode the spelling decides, not the value: 150 is an integer, but 150.0 and 1e2 are
// floats although both are whole. The depth limit holds here too.
TEST(ParseJsonTest, NumbersAsWrittenKeepIntegerLiterals) {
  auto doc = ParseJson(R"({"i":150,"f":150.0,"e":1e2,"n":-7})", JsonNumbers::kAsWritten);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_TRUE((*doc)["i"].is_number_unsigned());
  EXPECT_TRUE((*doc)["n"].is_number_integer());
  EXPECT_TRUE((*doc)["f"].is_number_float());
  EXPECT_TRUE((*doc)["e"].is_number_float());
  EXPECT_EQ(ErrorOf(ParseJson(std::string(10001, '[') + std::string(10001, ']'),
                              JsonNumbers::kAsWritten)),
            "invalid character '[' exceeded max depth");
}

TEST(ParseJsonTest, TextThatIsNotUtf8IsReplaced) {
  // A surrogate escape without its partner becomes U+FFFD and the character after it survives. The
  // pair d83d, de00 joins into 0x10000 + 0x3d * 0x400 + 0x200 = 0x1F600. In the last string the
  // escape takes exactly four hex digits, so the A is ordinary text although it could be a hex
  // digit.
  auto doc = ParseJson("[\"a\xff\", \"\\ud800x\", \"\\udc00\", \"\\ud83d\\ude00\", \"\\ud83dA\"]");
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(*doc, Json::array({"a\uFFFD", "\uFFFDx", "\uFFFD", "\U0001F600", "\uFFFDA"}));
}

TEST(RawJsonTextTest, WrittenAsItStandsInEachForm) {
  OrderedJson doc = {{"raw", RawJsonText("T", R"({ "a" : [1e3, 1.50, "<\u00e9>"], "b": {} })")}};
  EXPECT_EQ(Marshal(doc).value_or(""), R"({"raw":{"a":[1e3,1.50,"\u003c\u00e9\u003e"],"b":{}}})");
  EXPECT_EQ(WriteJson(doc, {.escape_html = false}).value_or(""),
            R"({"raw":{"a":[1e3,1.50,"<\u00e9>"],"b":{}}})");
  EXPECT_EQ(MarshalIndent(doc, "  ").value_or(""),
            "{\n  \"raw\": {\n    \"a\": [\n      1e3,\n      1.50,\n      "
            "\"\\u003c\\u00e9\\u003e\"\n    ],\n    \"b\": {}\n  }\n}");
  // Malformed raw text is accepted when the value is built and fails when it is written. Only then
  // does the type name given as the first argument appear, in the error.
  OrderedJson bad = {{"raw", RawJsonText("v1.T", "[1,")}};
  EXPECT_EQ(ErrorOf(Marshal(bad)),
            "json: error calling MarshalJSON for type v1.T: unexpected end of JSON input");
  EXPECT_EQ(ErrorOf(CompactJson(R"({"a" 1})")), "invalid character '1' after object key");
  // The escaped quote does not end the string, so the space after it must stay while those around
  // the brackets and the comma go.
  EXPECT_EQ(CompactJson(" [ \"a b\\\" c\" , 1 ] ").value_or(""), R"(["a b\" c",1])");
}

// The 21-digit number is beyond int64, so it is held as its digits and read back through
// RawTextBytes. The value of "n" is the largest that fits in 64 bits and remains an ordinary
// unsigned number.
TEST(ParseJsonTest, ExactKeepsIntegersBeyondSixtyFourBitsAsTheirText) {
  auto doc = ParseJson(R"({"big":-123456789012345678901,"n":18446744073709551615,"f":1.5})",
                       JsonNumbers::kExact);
  ASSERT_TRUE(doc) << doc.error().message();
  const auto* digits = RawTextBytes((*doc)["big"]);
  ASSERT_NE(digits, nullptr);
  EXPECT_EQ(std::string(digits->begin(), digits->end()), "-123456789012345678901");
  EXPECT_EQ(DescribeJsonValue((*doc)["big"]), "number -123456789012345678901");
  EXPECT_TRUE((*doc)["n"].is_number_unsigned());
  EXPECT_EQ(Marshal(*doc).value_or(""),
            R"({"big":-123456789012345678901,"f":1.5,"n":18446744073709551615})");
  EXPECT_TRUE(ParseJson("123456789012345678901")->is_number_float()) << "only kExact keeps them";
}

TEST(ParseJsonTest, OrderedDocumentsKeepMembersInTheOrderRead) {
  auto small = ParseOrderedJson(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(small);
  EXPECT_EQ(Marshal(*small).value_or(""), R"({"b":3,"a":2})");
  // A large object with a repeated member: the last wins, in the place of the first.
  std::string text = "{";
  // Writes k19999 down to k0 with values 0 to 19999, so the order read differs from sorted order.
  // The comma left after the last member is needed by the repeated k19999 that closes the object.
  for (int i = 0; i < 20000; ++i)
    text += "\"k" + std::to_string(19999 - i) + "\":" + std::to_string(i) + ",";
  text += R"("k19999":"last"})";
  auto large = ParseOrderedJson(text, JsonNumbers::kAsWritten);
  ASSERT_TRUE(large) << large.error().message();
  // 20001 members were written and one key came twice. Comparing each new key with all earlier
  // ones would take about 200 million comparisons at this size.
  ASSERT_EQ(large->size(), 20000u);
  EXPECT_EQ(large->begin().key(), "k19999");
  EXPECT_EQ(large->begin().value(), "last");
  EXPECT_EQ((*large)["k0"], 19999);
  EXPECT_EQ(ErrorOf(ParseOrderedJson("[1,]")),
            "invalid character ']' looking for beginning of value");
}

// Strings lose their quotes, null becomes <nil>, and elements are separated by spaces alone.
// Object keys are sorted, so a comes before k. Numbers follow the default rule, not the JSON one:
// 1e6 gives 1e+06.
TEST(FormatJsonTextTest, DefaultTextForm) {
  const struct {
    const char* json;
    const char* text;
  } cases[] = {
      {"true", "true"},
      {"null", "<nil>"},
      {R"("a b")", "a b"},
      {"1e6", "1e+06"},
      {"0.5", "0.5"},
      {"[1,2,[],{}]", "[1 2 [] map[]]"},
      {R"({"k":{"j":1},"a":[null,"x"]})", "map[a:[<nil> x] k:map[j:1]]"},
      {"12345678901234567890", "1.234567890123456789e+19"},
  };
  for (const auto& c : cases) {
    auto doc = ParseJson(c.json);
    ASSERT_TRUE(doc) << c.json;
    EXPECT_EQ(FormatJsonText(*doc), c.text) << c.json;
    // The library's own parser keeps k before a and holds 1 as an integer, where ParseJson sorts
    // the keys and makes a float. The text must not depend on either difference.
    EXPECT_EQ(FormatJsonText(OrderedJson::parse(c.json)), c.text) << c.json;
  }
}

}  // namespace
}  // namespace base
