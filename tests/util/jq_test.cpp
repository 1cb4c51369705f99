/*
 * Checks how a JSON document is read and edited through dotted paths: a path is split into steps,
 * a typed getter, setter or remover walks them, and the outcome is compared with an exact value or
 * an exact error text. Most tests build their document with one helper from a raw string, then
 * compare the compact text it writes back, whose sorted keys make that comparison stable. Several
 * tests run successive edits on one document, so the order of their lines matters: later
 * expectations depend on what earlier calls left behind.
 */
#include "util/jq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "error_of.h"

namespace util {
namespace {

using Strings = std::vector<std::string>;

// A text that does not parse is reported as a non-fatal failure and replaced by a default JQ,
// whose document is null, so the calling test goes on without dereferencing an empty result.
JQ Doc(std::string_view text) {
  auto jq = NewStringQuery(text);
  EXPECT_TRUE(jq) << ErrorOf(jq);
  return jq ? *jq : JQ();
}

// A separator at the start or right after another one becomes a token itself, so "a..b" gives "a",
// ".", "b", while one at the end leaves an empty token. With an empty pattern blanks separate, and
// runs of them add no tokens. Empty text gives one empty token with a pattern but none without.
TEST(SplitArgsTest, SeparatorsQuotesAndEmptyTokens) {
  const struct {
    std::string in;
    std::string pattern;
    // Decides only whether the enclosing quotes stay in the token; a quote of the other kind
    // inside them is plain text either way.
    bool keep_quotes;
    Strings tokens;
  } cases[] = {
      {"a.b", R"(\.)", false, {"a", "b"}},
      {"a..b", R"(\.)", false, {"a", ".", "b"}},
      {".a", R"(\.)", false, {".", "a"}},
      {"a.", R"(\.)", false, {"a", ""}},
      {"", R"(\.)", false, {""}},
      {"a.'b.c'.d", R"(\.)", false, {"a", "b.c", "d"}},
      {R"(a."b.c".d)", R"(\.)", false, {"a", "b.c", "d"}},
      {"a.'b.c'.d", R"(\.)", true, {"a", "'b.c'", "d"}},
      {R"(a.'say "x.y"'.d)", R"(\.)", false, {"a", R"(say "x.y")", "d"}},
      {R"('it"s'.b)", R"(\.)", true, {R"('it"s')", "b"}},
      {"  run   -x  'a b'  ", "", false, {"run", "-x", "a b"}},
      {"", "", false, {}},
      {"é,ü", ",", false, {"é", "ü"}},
  };
  for (const auto& c : cases) {
    auto tokens = SplitArgs(c.in, c.pattern, c.keep_quotes);
    ASSERT_TRUE(tokens) << ErrorOf(tokens);
    EXPECT_EQ(*tokens, c.tokens) << c.in << " / " << c.pattern;
  }
}

TEST(SplitArgsTest, InvalidPatternFailsOnceACharacterIsTested) {
  EXPECT_EQ(ErrorOf(SplitArgs("a", "(", false)), "error parsing regexp: missing closing ): `(`");
  EXPECT_EQ(ErrorOf(SplitArgs("a", "[a", false)), "error parsing regexp: missing closing ]: `[a`");
  // The broken pattern goes unnoticed here because there is no character to try it on, and the
  // result is the same single empty token a valid pattern gives.
  EXPECT_EQ(*SplitArgs("", "(", false), Strings{""});
}

// A step is an index only when the brackets make up the whole token: "Services.[1]" picks an
// element, but "items[0]" names a member, and so does the empty "[]". A step below null counts as
// missing, whereas one below a text, number, bool or list reports that value in the error.
TEST(QueryTest, PathsAndTheirErrors) {
  const JQ jq = Doc(R"({"Services":[{"ServiceName":"s1","Weight":50},{"ServiceName":"s2"}],
      "a.b":{"c":1},"":{"":"empty"},"t":"text","n":null,"items[0]":"member","num":2.5,
      "list":[1,"x",[true]],"obj":{"k":"v","z":[1]}})");
  const struct {
    const char* path;
    const char* value;  // compact JSON of the result, or the error text
  } cases[] = {
      {"Services.[0].ServiceName", R"("s1")"},
      {"Services.[1]", R"({"ServiceName":"s2"})"},
      {"Services.[+1].ServiceName", R"("s2")"},
      {"'a.b'.c", "1"},
      {R"("a.b".c)", "1"},
      {"n", "null"},
      {"items[0]", R"("member")"},
      {"", R"({"":"empty"})"},
      {"obj.", " does not exist."},
      {"Services.", " is not an object 2. [map[ServiceName:s1 Weight:50] map[ServiceName:s2]]"},
      {"missing", "missing does not exist."},
      {"n.x", "x does not exist."},
      {"[0]", "[0] is not an array. []"},
      {"Services.[-1]", "[-1] index out of range."},
      {"Services.[2]", "[2] index out of range."},
      {"Services.[x]", R"(strconv.Atoi: parsing "x": invalid syntax)"},
      {"obj.[]", "[] does not exist."},
      {"t.b", "b is not an object 2. text"},
      {"num.b", "b is not an object 2. 2.5"},
      {"list.b", "b is not an object 2. [1 x [true]]"},
      {"list.[2].[0].x", "x is not an object 2. true"},
      {"Services.[0].Weight.x", "x is not an object 2. 50"},
  };
  for (const auto& c : cases) {
    auto value = jq.Query(c.path);
    // Query yields a pointer inside its result, hence the two dereferences; values and errors both
    // end up as text so that one column of the table serves both.
    const std::string got = value ? *base::Marshal(**value) : value.error().message();
    EXPECT_EQ(got, c.value) << c.path;
  }
  // The path "." yields the address of the document itself, not of a copy.
  EXPECT_EQ(*jq.Query("."), &jq.Data());
  EXPECT_EQ(ErrorOf(jq.Query("obj.z.q")), "q is not an object 2. [1]");
}

TEST(QueryTest, TypedGettersAndTheirErrors) {
  const JQ jq =
      Doc(R"({"s":"42","f":"4.2","neg":-3.9,"pos":3.9,"big":1e19,"t":true,"o":{"b":"<x>","a":[]},
      "n":null,"yes":"yes","one":1,"zero":0,"two":2,"T":"T","arr":[1]})");
  EXPECT_EQ(ErrorOf(jq.QueryToMap("nope")), "Failed to parse: nope");
  EXPECT_EQ(ErrorOf(jq.QueryToMap("s")), "Failed to convert to map: s");
  EXPECT_EQ((*jq.QueryToMap("o"))->size(), 2u);
  EXPECT_EQ(ErrorOf(jq.QueryToArray("x.y")), "Failed to parse: x.y");
  EXPECT_EQ(ErrorOf(jq.QueryToArray("o")), "Failed to convert to array: o");
  EXPECT_EQ((*jq.QueryToArray("arr"))->size(), 1u);
  EXPECT_EQ(ErrorOf(jq.QueryToJq("o.c")), "Failed to parse: o.c");
  EXPECT_EQ(jq.QueryWithDefault("o.c", "d"), "d");
  // The default stands in only for a path that fails; a member that is present and null is
  // returned as null.
  EXPECT_EQ(jq.QueryWithDefault("n", "d"), nullptr);

  // A text is parsed as a decimal integer, so "42" passes and "4.2" is refused, while a JSON
  // number with a fraction is cut toward zero: -3.9 gives -3 and 3.9 gives 3.
  EXPECT_EQ(*jq.QueryToInt64("s"), 42);
  EXPECT_EQ(ErrorOf(jq.QueryToInt64("f")), R"(strconv.ParseInt: parsing "4.2": invalid syntax)");
  EXPECT_EQ(*jq.QueryToInt64("neg"), -3);
  EXPECT_EQ(*jq.QueryToInt("pos"), 3);
  // 1e19 is above the int64 maximum of about 9.22e18, so the conversion must fail rather than wrap
  // or saturate.
  EXPECT_EQ(ErrorOf(jq.QueryToInt64("big")), "Failed to convert to int64: big");
  EXPECT_EQ(ErrorOf(jq.QueryToInt64("t")), "Failed to convert to int64: t");
  EXPECT_EQ(ErrorOf(jq.QueryToInt64("n")), "Failed to convert to int64: n");
  EXPECT_EQ(ErrorOf(jq.QueryToInt64("o")), "Failed to convert to int64: o");
  EXPECT_EQ(ErrorOf(jq.QueryToInt64("gone")), "Failed to parse: gone");

  EXPECT_EQ(*jq.QueryToFloat64("pos"), 3.9);
  // Unlike the integer getter, this one does not parse texts, even one that holds a number.
  EXPECT_EQ(ErrorOf(jq.QueryToFloat64("s")), "Failed to convert to float64: s");
  EXPECT_EQ(ErrorOf(jq.QueryToFloat64("gone")), "Failed to parse: gone");

  EXPECT_TRUE(*jq.QueryToBool("t"));
  EXPECT_TRUE(*jq.QueryToBool("T"));
  EXPECT_EQ(ErrorOf(jq.QueryToBool("yes")), R"(strconv.ParseBool: parsing "yes": invalid syntax)");
  EXPECT_EQ(ErrorOf(jq.QueryToBool("one")), "Failed to convert to bool: one");
  EXPECT_EQ(ErrorOf(jq.QueryToBool("gone")), "Failed to parse: gone");

  // IsTrue has no error to return: a missing path or an unconvertible value is false. It also
  // accepts the number 1, which QueryToBool refuses, but not 2.
  const struct {
    const char* path;
    bool value;
  } is_true[] = {{"t", true},    {"T", true},     {"one", true}, {"zero", false}, {"two", false},
                 {"yes", false}, {"gone", false}, {"n", false},  {"o", false},    {"arr", false}};
  for (const auto& c : is_true) EXPECT_EQ(jq.IsTrue(c.path), c.value) << c.path;

  // Presence depends on the path alone, so a null member counts; "arr.[1]" fails because the list
  // has one element.
  EXPECT_TRUE(jq.Has("n"));
  EXPECT_TRUE(jq.Has("."));
  EXPECT_FALSE(jq.Has("n.x"));
  EXPECT_FALSE(jq.Has("arr.[1]"));
}

// Numbers read from the document and texts come out bare, with an exponent for large and very
// small numbers: 1000000 gives "1e+06" but 150 stays "150". Other values are written as JSON and
// end in a line feed, which callers comparing the text must expect.
TEST(QueryToStringTest, NumbersTextsAndOtherValues) {
  const JQ jq = Doc(R"({"million":1000000,"small":0.00001,"tiny":0.0001,"n150":150,"big":1234567,
      "half":2.5,"s":"a<b","t":true,"n":null,"o":{"z":"<&>","a":[1,2]},"arr":[]})");
  const struct {
    const char* path;
    const char* text;
  } cases[] = {
      {"million", "1e+06"},
      {"small", "1e-05"},
      {"tiny", "0.0001"},
      {"n150", "150"},
      {"big", "1.234567e+06"},
      {"half", "2.5"},
      {"s", "a<b"},
      {"t", "true\n"},
      {"n", "null\n"},
      {"o", "{\"a\":[1,2],\"z\":\"<&>\"}\n"},
      {"arr", "[]\n"},
  };
  for (const auto& c : cases) {
    auto text = jq.QueryToString(c.path);
    ASSERT_TRUE(text) << ErrorOf(text);
    EXPECT_EQ(*text, c.text) << c.path;
  }
  EXPECT_EQ(ErrorOf(jq.QueryToString("o.q")), "Failed to parse: o.q");
}

TEST(SetTest, CreatesParentsAndReplacesMembers) {
  JQ jq = Doc("{}");
  ASSERT_TRUE(jq.Set("a.b.c", "v"));
  ASSERT_TRUE(jq.Set("metadata.release", true));
  ASSERT_TRUE(jq.Set("'x.y'.z", 1.5));
  // A member may change its kind: the text "v" set above gives way to a list, which an element of
  // a list would not allow.
  ASSERT_TRUE(jq.Set("a.b.c", base::Json::array({"l1", "l2"})));
  EXPECT_EQ(jq.String(),
            "{\"a\":{\"b\":{\"c\":[\"l1\",\"l2\"]}},\"metadata\":{\"release\":true},\"x.y\":{\"z\":"
            "1.5}}\n");
}

TEST(SetTest, IndexStepsReplaceOnlyValuesOfTheSameKind) {
  JQ jq = Doc(R"({"list":["old",7,null,{"k":1}],"s":"text"})");
  ASSERT_TRUE(jq.Set("list.[0]", "new"));
  // The value has to be a double: numbers parsed from the document count as float64, so the int64
  // 8 in the table below is refused for this same element.
  ASSERT_TRUE(jq.Set("list.[1]", 8.0));
  ASSERT_TRUE(jq.Set("list.[2]", nullptr));
  ASSERT_TRUE(jq.Set("list.[3].k", "deep"));
  // Taken after the successful edits; each refused Set below must leave the document equal to it.
  const std::string before = jq.String();
  EXPECT_EQ(before, "{\"list\":[\"new\",8,null,{\"k\":\"deep\"}],\"s\":\"text\"}\n");

  const struct {
    const char* path;
    base::Json value;
    const char* error;
  } cases[] = {
      {"list.[1]", "text", "type of value and path mismatch [string, float64]"},
      {"list.[1]", std::int64_t{8}, "type of value and path mismatch [int64, float64]"},
      {"list.[0]", 1.0, "type of value and path mismatch [float64, string]"},
      {"list.[2]", false, "type of value and path mismatch [bool, <nil>]"},
      {"list.[3]", base::Json::array(),
       "type of value and path mismatch [[]interface {}, map[string]interface {}]"},
      {"list.[4]", "x", "[4] index out of range."},
      {"list.[-1]", "x", "[-1] index out of range."},
      {"list.[z]", "x", R"(strconv.Atoi: parsing "z": invalid syntax)"},
      {"s.[0]", "x", "[0] is not an array. []"},
      {"s.x", "x", "x is not an object. map[]"},
      {"list.k", "x", "k is not an object. map[]"},
      {".", "x", "exp [.] is not allowed to be set"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(jq.Set(c.path, c.value)), c.error) << c.path;
    EXPECT_EQ(jq.String(), before) << c.path;
  }
}

// Parents are made while the path is walked and are not rolled back: p and q exist by the time
// "[0]" finds that q is an object. A null document, in contrast, is not turned into an object.
TEST(SetTest, ParentsCreatedBeforeAFailureStay) {
  JQ jq = Doc(R"({"s":"text"})");
  EXPECT_EQ(ErrorOf(jq.Set("p.q.[0]", 1.0)), "[0] is not an array. []");
  EXPECT_EQ(jq.String(), "{\"p\":{\"q\":{}},\"s\":\"text\"}\n");
  JQ null_doc;
  EXPECT_EQ(ErrorOf(null_doc.Set("a", 1.0)), "a is not an object. map[]");
}

// An int64 placed by Set is not treated like a number parsed from text: the float getter refuses
// it, and as a string it is "3" with a line feed, while the parsed 8080 has none.
TEST(SetTest, IntegersPlacedBySetKeepTheirKind) {
  JQ jq = Doc(R"({"port":8080})");
  ASSERT_TRUE(jq.Set("replicas", std::int64_t{3}));
  ASSERT_TRUE(jq.Set("word", 5u));
  EXPECT_EQ(*jq.QueryToInt64("replicas"), 3);
  EXPECT_EQ(ErrorOf(jq.QueryToFloat64("replicas")), "Failed to convert to float64: replicas");
  EXPECT_EQ(*jq.QueryToString("replicas"), "3\n");
  EXPECT_EQ(*jq.QueryToString("port"), "8080");
  EXPECT_EQ(jq.String(), "{\"port\":8080,\"replicas\":3,\"word\":5}\n");
}

// Removing a missing member succeeds, and missing parents are created on the way just as by Set,
// so "x.y" leaves an empty x behind. Removing an element closes the gap: [1,2,3] without index 1
// is [1,3].
TEST(RemoveTest, MembersElementsAndMissingParents) {
  JQ jq = Doc(R"({"a":{"b":1,"c":2},"list":[1,2,3],"s":"t"})");
  ASSERT_TRUE(jq.Remove("a.b"));
  ASSERT_TRUE(jq.Remove("a.missing"));
  ASSERT_TRUE(jq.Remove("list.[1]"));
  ASSERT_TRUE(jq.Remove("x.y"));
  EXPECT_EQ(jq.String(), "{\"a\":{\"c\":2},\"list\":[1,3],\"s\":\"t\",\"x\":{}}\n");
  EXPECT_EQ(ErrorOf(jq.Remove(".")), "exp [.] is not allowed to be set");
  EXPECT_EQ(ErrorOf(jq.Remove("s.q")), "q is not an object. map[]");
  EXPECT_EQ(ErrorOf(jq.Remove("list.[5]")), "[5] index out of range.");
  EXPECT_EQ(ErrorOf(jq.Remove("a.[0]")), "[0] is not an array. []");

  JQ empty = Doc("{}");
  ASSERT_TRUE(empty.Remove("x.y"));
  EXPECT_EQ(empty.String(), "{\"x\":{}}\n");
}

// Only objects are descended into, so the list f is a leaf despite the object in it, and the empty
// object d adds no name. The member "x.y" is listed unquoted, which looks the same as y inside x.
TEST(ListKeysTest, LeavesByDottedName) {
  auto keys = Doc(R"({"a":{"b":1,"c":{"e":[1]}},"d":{},"x.y":null,"f":[{"g":1}]})").ListKeys();
  ASSERT_TRUE(keys) << ErrorOf(keys);
  // Sorted first so that the test does not depend on the order in which the keys are listed.
  std::sort(keys->begin(), keys->end());
  EXPECT_EQ(*keys, (Strings{"a.b", "a.c.e", "f", "x.y"}));
  EXPECT_EQ(*JQ().ListKeys(), Strings{});
  EXPECT_EQ(ErrorOf(Doc("[1]").ListKeys()),
            "json: cannot unmarshal array into Go value of type map[string]interface {}");
  EXPECT_EQ(ErrorOf(Doc("\"s\"").ListKeys()),
            "json: cannot unmarshal string into Go value of type map[string]interface {}");
  EXPECT_EQ(ErrorOf(Doc("2").ListKeys()),
            "json: cannot unmarshal number into Go value of type map[string]interface {}");
  EXPECT_EQ(ErrorOf(Doc("true").ListKeys()),
            "json: cannot unmarshal bool into Go value of type map[string]interface {}");
}

TEST(StringTest, SortedCompactUnescapedWithOneLineFeed) {
  EXPECT_EQ(Doc(R"({"z":"a<b>&c","a":[1.5,null,{"y":false,"b":{}}]})").String(),
            "{\"a\":[1.5,null,{\"b\":{},\"y\":false}],\"z\":\"a<b>&c\"}\n");
  EXPECT_EQ(JQ().String(), "null\n");
  JQ jq = Doc("{}");
  // Set accepts NaN, but JSON has no form for it, so writing the document gives an empty text
  // instead of an error.
  ASSERT_TRUE(jq.Set("bad", std::nan("")));
  EXPECT_EQ(jq.String(), "");
}

TEST(NewStringQueryTest, RefusesWhatIsNotOneJsonValue) {
  EXPECT_EQ(ErrorOf(NewStringQuery("")), "unexpected end of JSON input");
  EXPECT_EQ(ErrorOf(NewStringQuery("job.json")),
            "invalid character 'j' looking for beginning of value");
  EXPECT_EQ(ErrorOf(NewStringQuery("{} {}")), "invalid character '{' after top-level value");
  // 1e309 lies beyond the largest double, about 1.8e308, and is refused rather than read as
  // infinity.
  EXPECT_EQ(ErrorOf(NewStringQuery("1e309")),
            "json: cannot unmarshal number 1e309 into Go value of type float64");
  // A NUL byte does not end the text: what follows the value is refused.
  EXPECT_EQ(ErrorOf(NewStringQuery(std::string("[1,2,3]\0abc", 11))),
            R"(invalid character '\x00' after top-level value)");
  // Joined from pieces because a string built from one literal without a length would stop at the
  // NUL. The number must end there, and the zeros behind it must be neither joined to it nor
  // ignored.
  EXPECT_EQ(ErrorOf(NewStringQuery(std::string("1000000000") + '\0' + "00000000")),
            R"(invalid character '\x00' after top-level value)");
  // Blanks around the value are allowed, and of two members with one name the later wins.
  EXPECT_EQ(Doc(" \t\n{\"a\":1,\"a\":2}\r\n").String(), "{\"a\":2}\n");
}

TEST(JQSharingTest, PartsAndCopiesSeeOneDocument) {
  JQ jq = Doc(R"({"spec":{"replicas":1}})");
  // The part refers to the same document, as does a plain copy of a JQ: edits through the part,
  // the copy or the raw map show up in the others.
  auto spec = jq.QueryToJq("spec");
  ASSERT_TRUE(spec);
  ASSERT_TRUE(spec->Set("image", "x"));
  EXPECT_EQ(*jq.QueryToString("spec.image"), "x");
  JQ copy = jq;
  ASSERT_TRUE(copy.Set("spec.replicas", 2.0));
  EXPECT_EQ(*spec->QueryToInt64("replicas"), 2);
  (*jq.QueryToMap("spec"))->erase("image");
  EXPECT_FALSE(spec->Has("image"));
  const JQ wrapped = NewQuery(base::Json{{"k", "v"}});
  EXPECT_EQ(*wrapped.QueryToString("k"), "v");
}

// 2^53 is 9007199254740992, and doubles cannot hold every integer past it: -9007199254740993 kept
// as a double would come back ending in 2. The exact digits in the output show that these integers
// are not stored as doubles.
TEST(LargeIntegerTest, IntegersBeyond2Pow53SurviveReadSetAndWrite) {
  JQ jq = Doc(R"({"id":12345678901234567891,"size":-9007199254740993,"list":[9007199254740995]})");
  ASSERT_TRUE(jq.Set("spec.name", "n"));
  ASSERT_TRUE(jq.Set("list.[0]", 1.0e300));  // both are numbers of the document
  // A uint64 passes the kind check against a number element, where an int64 is refused.
  ASSERT_TRUE(jq.Set("list.[0]", base::Json(std::uint64_t{9007199254740997u})));
  EXPECT_EQ(jq.String(),
            "{\"id\":12345678901234567891,\"list\":[9007199254740997],\"size\":-9007199254740993,"
            "\"spec\":{\"name\":\"n\"}}\n");
  EXPECT_EQ(*jq.QueryToString("id"), "1.2345678901234567891e+19");
  EXPECT_EQ(*jq.QueryToInt64("size"), -9007199254740993);
  // The id fits an unsigned 64-bit integer but exceeds the int64 maximum, so this getter fails
  // while the float one gives the nearest double.
  EXPECT_EQ(ErrorOf(jq.QueryToInt64("id")), "Failed to convert to int64: id");
  EXPECT_EQ(*jq.QueryToFloat64("id"), 12345678901234567891.0);
  auto again = NewStringQuery(jq.String());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->String(), jq.String());
}

}  // namespace
}  // namespace util
