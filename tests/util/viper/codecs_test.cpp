/*
 * Feeds short texts to the TOML, JSON, YAML, HCL and properties readers and compares the typed
 * values that come out, so that each format's number type, null handling and failures stay fixed.
 * Writers are checked against exact text or by reading their output back. A reader's result must
 * be tested before it is dereferenced, since a failed one holds an error in place of the map.
 */
#include "util/viper/codecs.h"

#include <gtest/gtest.h>

namespace viper {
namespace {

// TOML integers arrive as std::int64_t, while the YAML and HCL tests expect MachineInt for theirs.
// A date becomes a DateTime that keeps its source text.
TEST(TomlTest, ValueKinds) {
  auto m = ReadToml(
      "s = \"x\"\ni = 7\nf = 0.5\nb = true\nd = 1979-05-27T07:32:00Z\nl = [1, \"a\"]\n"
      "[t]\nk = \"v\"\n");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ((*m)["s"], Value("x"));
  EXPECT_EQ((*m)["i"], Value(std::int64_t{7}));
  EXPECT_EQ((*m)["f"], Value(0.5));
  EXPECT_EQ((*m)["b"], Value(true));
  EXPECT_EQ((*m)["d"], Value(DateTime{"1979-05-27T07:32:00Z"}));
  EXPECT_EQ((*m)["l"], Value(List{Value(std::int64_t{1}), Value("a")}));
  EXPECT_EQ((*m)["t"], Value(Map{{"k", Value("v")}}));
  auto bad = ReadToml("a = \n");
  ASSERT_FALSE(bad);
  // Only the start of the position is compared, so this fixes the line number and leaves the rest
  // of the message free.
  EXPECT_TRUE(bad.error().starts_with("(1, ")) << bad.error();
}

TEST(TomlTest, WriterEscapesAndFailsOnNull) {
  auto text = WriteToml(Map{{"k", Value(std::string("a\x01\x7f\\"))}, {"e", Value(Map{})}});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "k = \"a\\u0001\\u007F\\\\\"\n\n[e]\n");
  // TOML has no null, so one absent value inside a list fails the whole write.
  EXPECT_FALSE(WriteToml(Map{{"l", Value(List{Value()})}}));
}

// JSON has a single number type, so 3 is read as 3.0. The reader leaves the key "Talvex" in its
// own letter case, and a null in a list keeps its place as an absent Value.
TEST(JsonTest, NumbersAreFloatsAndTheDocumentMustBeAnObject) {
  auto m = ReadJson(R"({"Talvex": {"n": 3, "l": [true, null]}})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ((*m)["Talvex"],
            Value(Map{{"n", Value(3.0)}, {"l", Value(List{Value(true), Value()})}}));
  // A list is valid JSON but cannot become a Map, so it is refused just like the unfinished object
  // below.
  EXPECT_FALSE(ReadJson("[1]"));
  EXPECT_FALSE(ReadJson("{"));
  EXPECT_EQ(*WriteJson(Map{}), "{}");
}

// A plain scalar takes its type from its look: yes becomes true and ~ becomes an absent value.
// Quotes switch this off, so '1' stays text.
TEST(YamlTest, ScalarsAreResolvedUnlessQuoted) {
  auto m = ReadYaml("a: 1\nb: '1'\nc: yes\nd: ~\ne: 1.5\nf: text\ng: [x, 2]\nh:\n  K: v\n");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ((*m)["a"], Value(MachineInt{1}));
  EXPECT_EQ((*m)["b"], Value("1"));
  EXPECT_EQ((*m)["c"], Value(true));
  EXPECT_TRUE((*m)["d"].absent());
  EXPECT_EQ((*m)["e"], Value(1.5));
  EXPECT_EQ((*m)["f"], Value("text"));
  EXPECT_EQ((*m)["g"], Value(List{Value("x"), Value(MachineInt{2})}));
  EXPECT_EQ((*m)["h"], Value(Map{{"K", Value("v")}}));
  EXPECT_FALSE(ReadYaml("- a\n- b\n"));
  EXPECT_FALSE(ReadYaml("a: [\n"));
  // Empty text is no error and gives an empty map, unlike the list at the top level, which is
  // refused.
  EXPECT_TRUE(ReadYaml("")->empty());
}

// The round trip proves the quoting: written bare, "123" would come back as a number, "true" as a
// bool and "" as an absent value.
TEST(YamlTest, TextThatLooksLikeAnotherKindIsQuoted) {
  Map settings{{"a", Value("123")}, {"b", Value("true")}, {"c", Value("")}, {"d", Value("x")}};
  auto text = WriteYaml(settings);
  ASSERT_TRUE(text);
  auto back = ReadYaml(*text);
  ASSERT_TRUE(back) << *text;
  EXPECT_EQ(*back, settings) << *text;
}

// The two "talvex" blocks are merged into one map, and the label "web" becomes one more level of
// nesting under "service". A comma after the last list item is allowed.
TEST(HclTest, ReadsTheSubset) {
  auto m = ReadHcl(
      "# comment\n// another\n/* block\ncomment */\n"
      "name = \"x\\\"y\\u00e9\"\ncount = 3\nratio = 0.25\non = true\n"
      "list = [\"a\", 1,]\n"
      "talvex {\n  region_id = \"r\"\n}\n"
      "talvex { endpoint = \"e\" }\n"
      "service \"web\" { port = 80 }\n"
      "\"quoted key\" = { k = \"v\" }\n");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ((*m)["name"], Value("x\"y\xc3\xa9"));
  EXPECT_EQ((*m)["count"], Value(MachineInt{3}));
  EXPECT_EQ((*m)["ratio"], Value(0.25));
  EXPECT_EQ((*m)["on"], Value(true));
  EXPECT_EQ((*m)["list"], Value(List{Value("a"), Value(MachineInt{1})}));
  EXPECT_EQ((*m)["talvex"], Value(Map{{"endpoint", Value("e")}, {"region_id", Value("r")}}));
  EXPECT_EQ((*m)["service"], Value(Map{{"web", Value(Map{{"port", Value(MachineInt{80})}})}}));
  EXPECT_EQ((*m)["quoted key"], Value(Map{{"k", Value("v")}}));
}

// Places are line:column, both counted from 1. The unclosed block ends after its second line
// break, hence 3:1, and the open string is reported at the line break in column 10.
TEST(HclTest, ErrorsNameThePlace) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"a = ", "At 1:5: expected a value"},
      {"a {\n b = 1\n", "At 3:1: expected \"}\""},
      {"a = \"open\n", "At 1:10: string not terminated"},
      {"}", "At 1:1: unexpected \"}\""},
      {"a b", "At 1:3: expected \"=\" or \"{\" after the key"},
  };
  for (const Case& c : cases) {
    auto m = ReadHcl(c.text);
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error(), c.want) << c.text;
  }
}

// A nested map is written as a block, other values as assignments. A key with a blank in it needs
// quotes.
TEST(HclTest, WriterOutput) {
  auto text = WriteHcl(Map{{"a", Value(Map{{"b", Value("x")}, {"n", Value(MachineInt{2})}})},
                           {"l", Value(StringList{"p", "q"})},
                           {"odd key", Value(true)}});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "a {\n  b = \"x\"\n  n = 2\n}\nl = [\"p\", \"q\"]\n\"odd key\" = true\n");
}

// The second "a" replaces the value but keeps the first one's place in the order. References are
// resolved after all lines are read, so "ref" sees 3 and not 1, and the unknown ${nope} stays as
// written. A continued line loses its leading blanks.
TEST(PropertiesTest, LinesEscapesAndReferences) {
  auto doc = Properties::Load(
      "! bang comment\n  # hash comment\n\n"
      "a=1\nb : two words\nc   spaced\nlong = first \\\n   second\n"
      "esc\\ key = tab\\there\\u0041\nref = <${a}${b}${nope}>\na = 3\n");
  ASSERT_TRUE(doc) << doc.error();
  std::vector<std::pair<std::string, std::string>> want = {{"a", "3"},
                                                           {"b", "two words"},
                                                           {"c", "spaced"},
                                                           {"long", "first second"},
                                                           {"esc key", "tab\thereA"},
                                                           {"ref", "<3two words${nope}>"}};
  EXPECT_EQ(doc->entries(), want);
  // Two keys that refer to each other can never be resolved, so loading fails instead of looping.
  EXPECT_FALSE(Properties::Load("a = ${b}\nb = ${a}\n"));
  EXPECT_FALSE(Properties::Load("a = \\u00zz\n"));
}

}  // namespace
}  // namespace viper
