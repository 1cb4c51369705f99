/*
 * Feeds whole YAML documents to YAMLToJSON and compares the exact JSON text, or the exact error
 * message, that comes back. Since whole strings are compared, member order, number format and
 * escaping are part of what is checked. ExpectJson runs the tables of documents that convert; the
 * failing ones have a table and a loop of their own. The last two tests build large inputs in
 * loops to reach the limits on nesting depth and on the growth caused by aliases.
 */
#include "util/yaml_json.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace util {
namespace {

// Each document and the JSON it converts to.
void ExpectJson(std::initializer_list<std::pair<std::string, std::string>> cases) {
  for (const auto& [yaml, want] : cases) {
    auto converted = YAMLToJSON(yaml);
    // A failed ASSERT returns from this helper only, so the rest of the table is skipped while the
    // calling test goes on. It must come before the dereference below, which needs a value.
    ASSERT_TRUE(converted) << yaml << ": " << converted.error().message();
    EXPECT_EQ(*converted, want) << yaml;
  }
}

TEST(YamlJsonTest, ScalarsResolveAsYaml11) {
  ExpectJson({
      {"a: ~\nb: null\nc:\nd: Null", R"({"a":null,"b":null,"c":null,"d":null})"},
      {"a: yes\nb: No\nc: ON\nd: off\ne: True\nf: FALSE",
       R"({"a":true,"b":false,"c":true,"d":false,"e":true,"f":false})"},
      {"[y, Y, n, N, yES, tRue]", R"([true,true,false,false,"yES","tRue"])"},
      {"a: 12\nb: 0x1F\nc: 010\nd: 0b101\ne: 1_000\nf: -7",
       R"({"a":12,"b":31,"c":8,"d":5,"e":1000,"f":-7})"},
      {"[0o17, 0O17, 0X1F, 0B101, +0x1F, -0o17, 0b-101, 1__0, 09, 0x]",
       R"([15,15,31,5,31,-15,-5,10,9,"0x"])"},
      {"a: 1.5\nb: -2e+3\nc: .5\nd: 1e3", R"({"a":1.5,"b":-2000,"c":0.5,"d":1000})"},
      // beyond the float range a number stays text; below it, it is zero
      {"[1e309, -1e400, 1e-400, -0.0, 1.5e-7, 1e21, 3.4028235e38]",
       R"(["1e309","-1e400",0,-0,1.5e-7,1e+21,3.4028235e+38])"},
      // after a leading dot "_" stands only between digits
      {"[._5, .5_5, .5_, 1_e5, 0x1p3, 2001-12-14, +.nan, inf]",
       R"(["._5",0.55,".5_",100000,"0x1p3","2001-12-14","+.nan","inf"])"},
      {"a: \"yes\"\nb: '12'\nc: 1.2.3\nd: 500m\ne: v1",
       R"({"a":"yes","b":"12","c":"1.2.3","d":"500m","e":"v1"})"},
      {"a: -9223372036854775808\nb: 18446744073709551615\nc: 18446744073709551616\nd: "
       "12345678901234567890",
       R"({"a":-9223372036854775808,"b":18446744073709551615,"c":18446744073709552000,"d":12345678901234567890})"},
      {"- a\n- [1, x]\n- {k: v}", R"(["a",[1,"x"],{"k":"v"}])"},
      {"", "null"},
      {"{\"kind\": \"Service\", \"n\": 1}", R"({"kind":"Service","n":1})"},
      {"a: 1\n---\nb: [", R"({"a":1})"},
      {"a: <<\nb: [<<]", R"({"a":"\u003c\u003c","b":["\u003c\u003c"]})"},
      {"%YAML 1.2\n---\na: 1", R"({"a":1})"},
  });
}

// A key is resolved like a value first and then written as text, so 0x1F becomes "31" and y
// becomes "true", which then sorts before "z". Members come out in byte order of the final names.
// When two keys end up the same, as 1 and 01 do, the later value wins. Rounding to 32 bits turns
// 1e-46 into 0 and 3.5e38, just above the largest float, into .inf. Quoted keys skip this
// resolution and keep their text.
TEST(YamlJsonTest, KeysAreTheTextOfTheirValueInNameOrder) {
  ExpectJson({
      {"b: 1\na: 2", R"({"a":2,"b":1})"},
      {"1e3: a", R"({"1000":"a"})"},
      {"1: a\n01: b", R"({"1":"b"})"},
      {"yes: x", R"({"true":"x"})"},
      {"{z: 1, y: 2}", R"({"true":2,"z":1})"},
      // a float key has the digits of a 32-bit float
      {"0x1F: a\n1.5: b\n123456789.0: c\n1e-7: d\n-0.0: e",
       R"({"-0":"e","1.2345679e+08":"c","1.5":"b","1e-07":"d","31":"a"})"},
      {".inf: a\n-.inf: b\n.nan: c\n1e-46: d", R"({"-.inf":"b",".inf":"a",".nan":"c","0":"d"})"},
      {"3.5e38: a\n-1e39: b", R"({"-.inf":"b",".inf":"a"})"},
      {"!!binary aGk=: a\n!!float 1: b\n!!str 2: c", R"({"1":"b","2":"c","hi":"a"})"},
      {"a: &x {k: 1}\nb: *x\nc: &y on\n*y : z", R"({"a":{"k":1},"b":{"k":1},"c":true,"true":"z"})"},
      {"'1': a\n\"true\": b\n'': c", R"({"":"c","1":"a","true":"b"})"},
      // keys no JSON name stands for are written as their text
      {"~: a\n'~': b\n9223372036854775808: c", R"({"9223372036854775808":"c","null":"a","~":"b"})"},
      // 0.0 and -0.0 are one key, an integer 0 another
      {"0.0: a\n-0.0: b", R"({"-0":"b"})"},
      {"{-0.0: a, x: 1, 0e5: b, -.0: c}", R"({"-0":"c","x":1})"},
      {"0: a\n-0.0: b", R"({"-0":"b","0":"a"})"},
  });
}

// Position matters: a merge overwrites members written before it and is overwritten by those after
// it. With b as {x: 1, w: 5}, "{<<: *b, w: 2}" gives w = 2 but "{w: 2, <<: *b}" gives w = 5. Only
// a plain << or one tagged !!merge merges. A quoted <<, one tagged !!str or one reached through an
// alias is an ordinary key.
TEST(YamlJsonTest, MergeKeysSetTheMembersOfMapsInPlace) {
  ExpectJson({
      {"base: &b {x: 1, w: 5}\nc: {<<: *b, w: 2}", R"({"base":{"w":5,"x":1},"c":{"w":2,"x":1}})"},
      {"base: &b {x: 1, w: 5}\nc: {w: 2, <<: *b}", R"({"base":{"w":5,"x":1},"c":{"w":5,"x":1}})"},
      // of a list of maps the earlier wins
      {"a: &a {x: 1}\nb: &b {z: 2, x: 9}\nc: {<<: [*a, *b]}",
       R"({"a":{"x":1},"b":{"x":9,"z":2},"c":{"x":1,"z":2}})"},
      {"base: &b\n  x: 1\nc:\n  <<: *b\n  w: 2", R"({"base":{"x":1},"c":{"w":2,"x":1}})"},
      {"- <<: {a: 1}\n  b: 2\n- <<: [{a: 1}, {a: 2, c: 3}]", R"([{"a":1,"b":2},{"a":1,"c":3}])"},
      {"x: {<<: {<<: {a: 1, b: 1}, b: 2}, c: 3}", R"({"x":{"a":1,"b":2,"c":3}})"},
      {"a: &a {p: 1, q: 1}\nb: &b {<<: *a, q: 2}\nc: {<<: *b, r: 3}",
       R"({"a":{"p":1,"q":1},"b":{"p":1,"q":2},"c":{"p":1,"q":2,"r":3}})"},
      {"<<: []\n'<<': {a: 1}", R"({"\u003c\u003c":{"a":1}})"},
      {"!!merge '<<': {a: 1}\n! <<: {b: 2}", R"({"a":1,"b":2})"},
      {"k: &x <<\nm: {*x : {a: 1}}", R"({"k":"\u003c\u003c","m":{"\u003c\u003c":{"a":1}}})"},
      {"!!str <<: {a: 1}", R"({"\u003c\u003c":{"a":1}})"},
  });
}

// An anchor counts from the place where it is written, not from the end of its node. In "a: &x [&x
// 1, *x]" the inner &x comes after the outer one, so both the alias inside the list and the later
// b are 1, not the list. A merge looks its alias up the same way.
TEST(YamlJsonTest, AnAliasNamesTheLatestNodeOfItsAnchor) {
  ExpectJson({
      {"a: &x [&x 1, *x]\nb: *x", R"({"a":[1,1],"b":1})"},
      {"a: &x {b: &x {c: 1}, d: *x}\ne: *x", R"({"a":{"b":{"c":1},"d":{"c":1}},"e":{"c":1}})"},
      {"- &x [1, &x [2], *x]\n- *x", R"([[1,[2],[2]],[2]])"},
      {"b: &x {k: 1}\nc: &x [&x {m: 2}]\nd: {<<: *x}",
       R"({"b":{"k":1},"c":[{"m":2}],"d":{"m":2}})"},
  });
}

// The same six tags run in flow and in block style, quoted and plain, and must agree. A tag can
// read quoted text as another type, while "!" and unknown tags keep the scalar as text, so "! 12"
// is "12". Scalar tags on a list or map change nothing. As a float, 9223372036854775807 rounds to
// the nearest double and prints as 9223372036854776000.
TEST(YamlJsonTest, TagsConvertTheirScalar) {
  ExpectJson({
      {"[!!float '1', !!int \"3\", !!bool \"true\", !!null \"\", !!str 12, !!binary aGVsbG8=]",
       R"([1,3,true,null,"12","hello"])"},
      {"- !!float '1'\n- !!int \"3\"\n- !!bool \"true\"\n- !!null \"\"\n- !!str 12\n- !!binary "
       "aGVsbG8=",
       R"([1,3,true,null,"12","hello"])"},
      {"{a: !!float 0x10, b: !!int '0o17', c: !!bool y, d: !!null ~, e: !!str ~, f: !!binary "
       "\"aGVs\\nbG8=\"}",
       R"({"a":16,"b":15,"c":true,"d":null,"e":"~","f":"hello"})"},
      {"a: !!float 0x10\nb: !!int '0o17'\nc: !!bool y\nd: !!null ~\ne: !!str ~\nf: !!binary |\n  "
       "aGVs\n  bG8=",
       R"({"a":16,"b":15,"c":true,"d":null,"e":"~","f":"hello"})"},
      {"[!!timestamp 2001-12-14, !!timestamp '2001-12-14 1:2:3.5', !!timestamp "
       "2001-12-14T21:59:43-05:00, !!float 9223372036854775807]",
       R"(["2001-12-14","2001-12-14 1:2:3.5","2001-12-14T21:59:43-05:00",9223372036854776000])"},
      {"[!foo 12, ! 12, !!merge x, !<tag:yaml.org,2002:int> \"7\"]", R"(["12","12","x",7])"},
      {"a: !!map {k: 1}\nb: !!str [1]\nc: !!set {x}", R"({"a":{"k":1},"b":[1],"c":{"x":null}})"},
  });
}

TEST(YamlJsonTest, DoubleQuotedScalarsEscapeTheirQuoteButNotTheSlash) {
  ExpectJson({
      {"a: \"it\\'s\"\nb: [\"\\'\", \"x\\\\\\'\"]", R"({"a":"it's","b":["'","x\\'"]})"},
      {"- \"a\n  \\'b\"\n- \"\\x27\"", R"(["a 'b","'"])"},
      {"\"\\'\": 1\na: &x \"\\'\"\nb: *x", R"({"'":1,"a":"'","b":"'"})"},
      {"\xEF\xBB\xBF"
       "a: \"\\'\"",
       R"({"a":"'"})"},
      // only in a double-quoted scalar is a backslash an escape
      {"a: \"\\\\'\"\nb: 'C:\\'\nc: x\\'y\nd: |\n  \\'\ne: \"\\'\\\"\\'\"",
       R"({"a":"\\'","b":"C:\\","c":"x\\'y","d":"\\'\n","e":"'\"'"})"},
      {"a: \"\\\\/\"\nb: x\\/y\nc: '\\/'", R"({"a":"\\/","b":"x\\/y","c":"\\/"})"},
      // one document holding the escape in every style, a comment among them
      {"# \\'\na: [x\\', \"\\'\", '\\']  # \"\\'\nb: >\n  \"\\'\"\nc: \"\\'\"",
       R"({"a":["x\\'","'","\\"],"b":"\"\\'\"\n","c":"'"})"},
      // what follows the root node is not read
      {"\"x\"\"\\'\"yes", R"("x")"},
  });
}

// In the C++ literals "\\0" is a backslash and a zero, so the document holds the YAML escape and
// not a NUL byte. The decoded NUL must not cut a key or value short. CR LF and a lone CR both end
// a line: "b: y\rc: z" makes two members, the first of them true.
TEST(YamlJsonTest, ControlCharactersInKeysAndValues) {
  ExpectJson({
      {"a: \"x\\0y\"\n\"k\\0\": 1", R"({"a":"x\u0000y","k\u0000":1})"},
      {"\"a\\nb\": \"x\\ry\\nz\"", R"({"a\nb":"x\ry\nz"})"},
      {"a: |\r\n  x\r\n  y\r\n", R"({"a":"x\ny\n"})"},
      {"a: x\r\nb: y\rc: z", R"({"a":"x","b":true,"c":"z"})"},
      {"a: \"\\u2028\\e\"", R"({"a":"\u2028\u001b"})"},
      {"\"\\0\": \"\\0\"", R"({"\u0000":"\u0000"})"},
  });
}

TEST(YamlJsonTest, BadDocumentsAndValuesTheirTagCannotTake) {
  const std::pair<std::string, std::string> cases[] = {
      {"!!bool 1", "yaml: cannot decode !!int `1` as a !!bool"},
      {"[!!bool 1]", "yaml: cannot decode !!int `1` as a !!bool"},
      {"- !!bool 1", "yaml: cannot decode !!int `1` as a !!bool"},
      {"{a: !!int 1.5}", "yaml: cannot decode !!float `1.5` as a !!int"},
      {"a: !!int 1.5", "yaml: cannot decode !!float `1.5` as a !!int"},
      {"!!null x", "yaml: cannot decode !!str `x` as a !!null"},
      {"!!int", "yaml: cannot decode !!null `` as a !!int"},
      {"!!float 18446744073709551615",
       "yaml: cannot decode !!int `18446744073709551615` as a !!float"},
      {"!!timestamp 12", "yaml: cannot decode !!int `12` as a !!timestamp"},
      {"!!timestamp 2001-02-29", "yaml: cannot decode !!str `2001-02-29` as a !!timestamp"},
      {"!!binary aGVsbG8", "yaml: !!binary value contains invalid base64 data"},
      {"!!float .inf", "json: unsupported value: +Inf"},  // JSON has no infinity
      {"a: 1e3\nb: .nan", "json: unsupported value: NaN"},
      {"<<: 1", "yaml: map merge requires map or sequence of maps as the value"},
      {"a: {<<: ~}", "yaml: map merge requires map or sequence of maps as the value"},
      {"- <<: [1]", "yaml: map merge requires map or sequence of maps as the value"},
      {"x: &l [{a: 1}]\ny: {<<: *l}",
       "yaml: map merge requires map or sequence of maps as the value"},
      {"y: {<<: [[{a: 1}]]}", "yaml: map merge requires map or sequence of maps as the value"},
      {"x: &s 1\ny: {<<: [*s]}", "yaml: map merge requires map or sequence of maps as the value"},
      {"a: &x {m: 1, n: &x [2]}\nb: {<<: *x}",
       "yaml: map merge requires map or sequence of maps as the value"},
      {"a: [1, 2\n", "yaml: line 2: did not find expected ',' or ']'"},
      {"a: 1\n b: 2", "yaml: line 2: mapping values are not allowed in this context"},
      {"a: *nope", "yaml: unknown anchor 'nope' referenced"},
      {"? [k]\n: v", "yaml: a map key is not a scalar"},
      {"a: &a [*a]", "yaml: anchor 'a' value contains itself"},
      {"a: &a 1\nb: &a {c: *a}", "yaml: anchor 'a' value contains itself"},
      {"a: \"\\ud800\"", "yaml: line 1: found invalid Unicode character escape code"},
      {"a: \"\\/\"", "yaml: line 1: found unknown escape character"},
      {"a: !!str \"\\/\"", "yaml: line 1: found unknown escape character"},
      {"\xEF\xBB\xBF"
       "a: \"x\\/\"",
       "yaml: line 1: found unknown escape character"},
      {"a: x\nb: [\"a\\/b\"]", "yaml: line 2: found unknown escape character"},
      {"a: \"x\n\n  \\/\"", "yaml: line 3: found unknown escape character"},
      {"a: \"\\'\"\nb: \"\\/\"", "yaml: line 2: found unknown escape character"},
      {"a: \"\\'\\q\"", "yaml: line 1: found unknown escape character"},
      {"a: \001", "yaml: control characters are not allowed"},
  };
  for (const auto& [yaml, want] : cases) {
    auto bad = YAMLToJSON(yaml);
    ASSERT_FALSE(bad) << yaml;
    // The table leaves out the prefix that these messages share, and it is added here.
    EXPECT_EQ(bad.error().message(), "error converting YAML to JSON: " + want) << yaml;
  }
}

TEST(YamlJsonTest, NestingBeyondTenThousandLevelsIsRefused) {
  const auto nested = [](std::size_t levels, const std::string& inner) {
    return std::string(levels, '[') + inner + std::string(levels, ']');
  };
  const std::string refused = "error converting YAML to JSON: yaml: exceeded max depth of 10000";
  EXPECT_EQ(YAMLToJSON(nested(10001, "")).error().message(), refused);
  EXPECT_EQ(YAMLToJSON(nested(1000000, "")).error().message(), refused);
  // Each line is a dash indented one column more than the line before, which nests it in that one.
  // Indents 0 to 10000 make 10001 levels, one too many, from about 50 million characters of text.
  std::string block;
  for (std::size_t i = 0; i <= 10000; ++i) block += std::string(i, ' ') + "-\n";
  EXPECT_EQ(YAMLToJSON(block).error().message(), refused);
  // An alias adds the levels of its anchored value where it stands.
  EXPECT_EQ(
      YAMLToJSON("a: &a " + nested(2000, "") + "\nb: " + nested(8001, "*a")).error().message(),
      refused);
  // Well below the bound (a sanitizer's stack holds a few thousand levels of writing).
  auto deep = YAMLToJSON("a: &a " + nested(1000, "") + "\nb: " + nested(999, "*a"));
  ASSERT_TRUE(deep) << deep.error().message();
  // The alias is written out in full: 999 lists around the 1000 of a make 1999 under b.
  EXPECT_EQ(*deep, R"({"a":)" + nested(1000, "") + R"(,"b":)" + nested(1999, "") + "}");
}

// Each line multiplies the one before by ten: a0 holds 10 scalars, a1 stands for 100 and a5 for
// 1,000,000. The refusal must come from counting what the aliases stand for, as the text itself
// stays tiny.
TEST(YamlJsonTest, AliasesThatMultiplyADocumentAreRefused) {
  // Five lines of ten aliases each make a million nodes of a 300-byte text.
  std::string laughs = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i <= 5; ++i) {
    const std::string alias = "*a" + std::to_string(i - 1);
    laughs += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + alias;
    for (int j = 1; j < 10; ++j) laughs += ", " + alias;
    laughs += "]\n";
  }
  auto bad = YAMLToJSON(laughs);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "error converting YAML to JSON: yaml: document contains excessive aliasing");
  // Merging the lists' maps over and over multiplies as much.
  std::string merges = "m0: &m0 {a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7, h: 8, i: 9, j: 0}\n";
  for (int i = 1; i <= 6; ++i) {
    const std::string alias = "*m" + std::to_string(i - 1);
    // Every map names the one before it thirteen times, ten times in the merge list and three
    // times under x. The ten merges bring the same keys again and again, so the result gains
    // little from them, yet they must count toward the limit too.
    merges += "m" + std::to_string(i) + ": &m" + std::to_string(i) + " {<<: [" + alias;
    for (int j = 1; j < 10; ++j) merges += ", " + alias;
    merges += "], x: [" + alias + ", " + alias + ", " + alias + "]}\n";
  }
  bad = YAMLToJSON(merges);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "error converting YAML to JSON: yaml: document contains excessive aliasing");
  // A template that repeats its settings a few times reads as before.
  std::string shared = "limits: &limits {cpu: 1500m, memory: 2Gi}\ncontainers:\n";
  // One small map used 200 times, twice in each of 100 entries, is ordinary reuse that the limit
  // has to let through.
  for (int i = 0; i < 100; ++i) {
    shared += "- {name: c" + std::to_string(i) + ", requests: *limits, limits: *limits}\n";
  }
  auto converted = YAMLToJSON(shared);
  ASSERT_TRUE(converted) << converted.error().message();
  // Finding c99 shows that the last entry was converted. The searched text starts with limits
  // because members are sorted by name.
  EXPECT_NE(converted->find(R"({"limits":{"cpu":"1500m","memory":"2Gi"},"name":"c99")"),
            std::string::npos);
}

}  // namespace
}  // namespace util
