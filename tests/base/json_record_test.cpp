#include "base/json_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "error_of.h"

namespace base {
namespace {

struct Item {
  std::int32_t Count = 0;
  std::string Name;
  static const JsonFields<Item>& Fields() {
    static const JsonFields<Item> table(
        "Item", {JsonMember("count", &Item::Count), JsonMember("name", &Item::Name, kOmitEmpty)});
    return table;
  }
};

struct Box {
  std::string Label;
  std::uint8_t Small = 0;
  double Ratio = 0;
  bool On = false;
  std::optional<std::int64_t> Limit;
  std::vector<Item> Items;
  std::map<std::string, Item> ByName;
  Json Extra;
  static const JsonFields<Box>& Fields() {
    static const JsonFields<Box> table(
        "Box", {JsonMember("label", &Box::Label), JsonMember("small", &Box::Small),
                JsonMember("ratio", &Box::Ratio, kOmitEmpty), JsonMember("on", &Box::On),
                JsonMember("limit", &Box::Limit, kOmitEmpty), JsonMember("items", &Box::Items),
                JsonMember("byName", &Box::ByName, kOmitEmpty),
                JsonMember("extra", &Box::Extra, kOmitEmpty)});
    return table;
  }
};

TEST(JsonRecordTest, StrictMismatchTextsNameTheFieldAndType) {
  const struct {
    JsonRules rules;
    const char* text;
    const char* error;
  } cases[] = {
      {{},
       R"({"label":1})",
       "json: cannot unmarshal number 1 into Go struct field Box.label of type string"},
      {{},
       R"({"small":300})",
       "json: cannot unmarshal number 300 into Go struct field Box.small of type uint8"},
      {{},
       R"({"small":-1})",
       "json: cannot unmarshal number -1 into Go struct field Box.small of type uint8"},
      {{},
       R"({"small":1.5})",
       "json: cannot unmarshal number 1.5 into Go struct field Box.small of type uint8"},
      {{},
       R"({"on":"yes"})",
       "json: cannot unmarshal string into Go struct field Box.on of type bool"},
      {{},
       R"({"items":{}})",
       "json: cannot unmarshal object into Go struct field Box.items of type []Item"},
      {{},
       R"({"items":[{"count":"x"}]})",
       "json: cannot unmarshal string into Go struct field Item.items.count of type int32"},
      // The path runs from the root past map keys, or from the innermost record.
      {{},
       R"({"byName":{"k":{"count":true}}})",
       "json: cannot unmarshal bool into Go struct field Item.byName.count of type int32"},
      {{.paths = ErrorPath::kFromRecord},
       R"({"byName":{"k":{"count":true}}})",
       "json: cannot unmarshal bool into Go struct field Item.count of type int32"},
      {{.paths = ErrorPath::kFromRecord},
       R"({"items":[{"count":"x"}]})",
       "json: cannot unmarshal string into Go struct field Item.count of type int32"},
      {{.numbers = NumberNames::kTextForNumbers},
       R"({"label":7})",
       "json: cannot unmarshal number into Go struct field Box.label of type string"},
      {{.numbers = NumberNames::kTextForNumbers},
       R"({"small":700})",
       "json: cannot unmarshal number 700 into Go struct field Box.small of type uint8"},
      {{.package = "pkg"},
       R"({"limit":"1"})",
       "json: cannot unmarshal string into Go struct field Box.limit of type int64"},
      {{.package = "pkg"},
       R"({"items":3})",
       "json: cannot unmarshal number 3 into Go struct field Box.items of type []pkg.Item"},
      {{.package = "pkg"}, "[]", "json: cannot unmarshal array into Go value of type pkg.Box"},
      {{.int_bits = 32},
       R"({"items":[{"count":{}}]})",
       "json: cannot unmarshal object into Go struct field Item.items.count of type int"},
  };
  for (const auto& c : cases) {
    Box box;
    EXPECT_EQ(ErrorOf(DecodeJsonText(c.text, box, c.rules)), c.error) << c.text;
  }
}

TEST(JsonRecordTest, ReadsMembersAndLeavesOthers) {
  Box box;
  box.Label = "kept";
  box.Limit = 4;
  box.Items = {Item{1, "old"}};
  ASSERT_TRUE(DecodeJsonText(
      R"({"label":null,"small":255,"ratio":2,"on":true,"limit":null,"items":[{"count":3}],)"
      R"("byName":{"a":{"name":"x"}},"extra":{"z":[1]},"unknown":1})",
      box, JsonRules{}));
  EXPECT_EQ(box.Label, "kept");
  EXPECT_EQ(box.Small, 255);
  EXPECT_EQ(box.Ratio, 2);
  EXPECT_TRUE(box.On);
  EXPECT_FALSE(box.Limit);
  ASSERT_EQ(box.Items.size(), 1u);
  EXPECT_EQ(box.Items[0].Count, 3);
  EXPECT_EQ(box.Items[0].Name, "");
  EXPECT_EQ(box.ByName["a"].Name, "x");
  EXPECT_EQ(box.Extra.dump(), R"({"z":[1]})");
}

TEST(JsonRecordTest, KeyMatchPolicies) {
  const char* text = R"({"Count":1,"count":2,"NAME":"n"})";
  Item exact;
  ASSERT_TRUE(DecodeJsonText(text, exact, JsonRules{}));
  EXPECT_EQ(exact.Count, 2);
  EXPECT_EQ(exact.Name, "");

  Item caseFree;
  ASSERT_TRUE(DecodeJsonText(text, caseFree, JsonRules{.keys = KeyMatch::kExactThenCaseFree}));
  EXPECT_EQ(caseFree.Count, 2);
  EXPECT_EQ(caseFree.Name, "n");

  Item once;
  EXPECT_EQ(ErrorOf(DecodeJsonText(text, once, JsonRules{.keys = KeyMatch::kCaseFreeOnce})),
            "json: cannot unmarshal number 2 into Go struct field Item.count of type int32");
}

Error WordedMismatch(const JsonMismatch& m) {
  const char* problem = m.problem == JsonProblem::kTwice      ? "twice"
                        : m.problem == JsonProblem::kOverflow ? "overflows"
                                                              : "kind";
  return Error(ErrorKind::kParse, std::string(m.key) + " " + problem + " " + m.value.Dump());
}

Error JoinErrors(std::vector<Error> errors) {
  std::string text;
  for (const Error& e : errors) text += "[" + e.message() + "]";
  return Error(ErrorKind::kParse, text);
}

TEST(JsonRecordTest, MismatchPolicies) {
  const char* text = R"({"label":1,"small":2,"on":3,"ratio":4})";
  const struct {
    JsonRules rules;
    const char* error;
    std::uint8_t small;
    double ratio;
  } cases[] = {
      {{.text = WordedMismatch}, "label kind 1", 0, 0},
      {{.mismatches = OnMismatch::kFirst, .text = WordedMismatch}, "label kind 1", 2, 4},
      {{.mismatches = OnMismatch::kEach, .text = WordedMismatch, .summary = JoinErrors},
       "[label kind 1][on kind 3]",
       2,
       4},
  };
  for (const auto& c : cases) {
    Box box;
    EXPECT_EQ(ErrorOf(DecodeJsonText(text, box, c.rules)), c.error);
    EXPECT_EQ(box.Small, c.small);
    EXPECT_EQ(box.Ratio, c.ratio);
  }
}

TEST(JsonRecordTest, IntegerScalarPolicies) {
  const struct {
    Scalars scalars;
    const char* text;
    const char* error;
    std::int32_t count;
  } cases[] = {
      {Scalars::kStrict, R"({"count":2.0})", "count kind 2.0", 0},
      {Scalars::kWhole, R"({"count":2.0})", "", 2},
      {Scalars::kWhole, R"({"count":2.5})", "count kind 2.5", 0},
      {Scalars::kTruncate, R"({"count":-2.9})", "", -2},
      {Scalars::kTruncate, R"({"count":3e10})", "count overflows 30000000000.0", 0},
      {Scalars::kTruncate, R"({"count":2147483648})", "count overflows 2147483648", 0},
      {Scalars::kStrict, R"({"count":-2147483648})", "", -2147483648},
  };
  for (const auto& c : cases) {
    Item item;
    Result<void> read =
        DecodeJsonText(c.text, item, JsonRules{.scalars = c.scalars, .text = WordedMismatch});
    EXPECT_EQ(read ? "" : read.error().message(), c.error) << c.text;
    EXPECT_EQ(item.Count, c.count) << c.text;
  }
}

struct Loose {
  std::int8_t Tiny = 0;
  std::uint16_t Port = 0;
  std::string Text;
  bool Flag = false;
  float Share = 0;
  static const JsonFields<Loose>& Fields() {
    static const JsonFields<Loose> table(
        "Loose", {JsonMember("tiny", &Loose::Tiny), JsonMember("port", &Loose::Port),
                  JsonMember("text", &Loose::Text), JsonMember("flag", &Loose::Flag),
                  JsonMember("share", &Loose::Share)});
    return table;
  }
};

TEST(JsonRecordTest, LenientScalarsReadAnyScalar) {
  Loose loose;
  ASSERT_TRUE(
      DecodeJsonText(R"({"tiny":"-12","port":"80.9","text":12.5,"flag":"TRUE","share":"0.5"})",
                     loose, JsonRules{.scalars = Scalars::kLenient}));
  EXPECT_EQ(loose.Tiny, -12);
  EXPECT_EQ(loose.Port, 80);
  EXPECT_EQ(loose.Text, "12.5");
  EXPECT_TRUE(loose.Flag);
  EXPECT_EQ(loose.Share, 0.5f);

  const struct {
    const char* text;
    const char* error;
  } failures[] = {
      {R"({"tiny":300})", "fuzzy decode int8: overflow"},
      {R"({"tiny":"300.5"})", "fuzzy decode int8: exceed range"},
      {R"({"port":"-1"})", "fuzzy decode uint16: invalid integer: -1"},
      {R"({"port":[]})", "fuzzyIntegerDecoder: not number or string"},
      {R"({"text":{}})", "fuzzyStringDecoder: not number or string or bool"},
      {R"({"flag":"maybe"})", "fuzzyBoolDecoder: unsupported bool value: maybe"},
      {R"({"share":"x"})", "nullableFuzzyFloat32Decoder: invalid number: x"},
  };
  for (const auto& c : failures) {
    Loose l;
    EXPECT_EQ(ErrorOf(DecodeJsonText(c.text, l, JsonRules{.scalars = Scalars::kLenient})), c.error)
        << c.text;
  }
}

TEST(JsonRecordTest, WritesByTableAndRules) {
  Box box;
  box.Items = {Item{1, ""}, Item{2, "b"}};
  EXPECT_EQ(EncodeJson(box, JsonRules{}).dump(),
            R"({"label":"","small":0,"on":false,"items":[{"count":1},{"count":2,"name":"b"}]})");
  Box empty;
  empty.Limit = 0;
  EXPECT_EQ(EncodeJson(empty, JsonRules{.empty_lists = EmptyLists::kNull}).dump(),
            R"({"label":"","small":0,"on":false,"limit":0,"items":null})");
  EXPECT_EQ(EncodeJson(empty, JsonRules{}).dump(),
            R"({"label":"","small":0,"on":false,"limit":0,"items":[]})");
}

struct Open {
  std::string Kind;
  Json Rest;
  static const JsonFields<Open>& Fields() {
    static const JsonFields<Open> table(
        "Open", {JsonMember("kind", &Open::Kind), JsonMember("", &Open::Rest, kInline | kRest)});
    return table;
  }
};

TEST(JsonRecordTest, RestFieldKeepsUnknownMembers) {
  Open open;
  ASSERT_TRUE(DecodeJsonText(R"({"kind":"k","b":1,"a":[true]})", open, JsonRules{}));
  EXPECT_EQ(open.Kind, "k");
  EXPECT_EQ(open.Rest.dump(), R"({"a":[true],"b":1})");
  EXPECT_EQ(EncodeJson(open, JsonRules{}).dump(), R"({"kind":"k","a":[true],"b":1})");
}

// A record whose table is not its own member, with a fixed member and one
// read by a function of its own.
struct Stamp {
  int Seconds = 0;
  std::string Zone;
};

void ReadSeconds(const JsonIn& in, void* member, JsonReading& at) {
  if (!in.is_string()) return at.Fail(Error(ErrorKind::kParse, "seconds: not a text"));
  *static_cast<int*>(member) = static_cast<int>(in.string().size());
}

const JsonFields<Stamp>& JsonFieldsOf(const Stamp*) {
  static const JsonFields<Stamp> table(
      "Stamp",
      {JsonFixed("kind", R"({"v":1})"), JsonReadBy("seconds", &Stamp::Seconds, ReadSeconds),
       JsonMember("zone", &Stamp::Zone)});
  return table;
}

TEST(JsonRecordTest, TablesBesideTheRecordFixedAndOwnReaders) {
  Stamp stamp;
  ASSERT_TRUE(
      DecodeJsonText(R"({"kind":"ignored","seconds":"abc","zone":"Z"})", stamp, JsonRules{}));
  EXPECT_EQ(stamp.Seconds, 3);
  EXPECT_EQ(stamp.Zone, "Z");
  EXPECT_EQ(EncodeJson(stamp, JsonRules{}).dump(), R"({"kind":{"v":1},"seconds":null,"zone":"Z"})");
  EXPECT_EQ(ErrorOf(DecodeJsonText(R"({"seconds":5})", stamp, JsonRules{})), "seconds: not a text");
  // A table of the caller's names the record in its own words.
  static const JsonFields<Stamp> other("Other", {JsonMember("z", &Stamp::Zone)});
  EXPECT_EQ(ErrorOf(DecodeJson(Json::array(), stamp, other, JsonRules{.package = "p"})),
            "json: cannot unmarshal array into Go value of type p.Other");
  ASSERT_TRUE(DecodeJson(Json::parse(R"({"z":"y"})"), stamp, other, JsonRules{}));
  EXPECT_EQ(stamp.Zone, "y");
}

struct Counter {
  int seen = 0;
};

struct Counted {
  int Value = 0;
};

}  // namespace

template <>
struct JsonCodec<Counted> {
  static constexpr JsonShape kShape = JsonShape::kOther;
  static void Read(const JsonIn&, Counted& v, JsonReading& at) {
    if (Counter* counter = at.context().Get<Counter>()) v.Value = ++counter->seen;
  }
  static void Write(const Counted& v, OrderedJson& out, const JsonRules&) { out = v.Value; }
  static bool Empty(const Counted& v) { return v.Value == 0; }
  static std::string Name(const JsonRules&) { return "Counted"; }
};

namespace {

TEST(JsonRecordTest, ContextReachesEveryCodecOfOneRead) {
  Counter counter;
  std::vector<Counted> list;
  ASSERT_TRUE(DecodeJsonText("[0,0,0]", list, JsonRules{}, JsonContext(&counter)));
  EXPECT_EQ(counter.seen, 3);
  EXPECT_EQ(list.back().Value, 3);
  // A read without the context leaves the values alone.
  std::vector<Counted> plain;
  ASSERT_TRUE(DecodeJsonText("[0]", plain, JsonRules{}));
  EXPECT_EQ(plain[0].Value, 0);
}

TEST(JsonRecordTest, TextThatIsNotJsonLeavesTheValue) {
  Item item{5, "x"};
  EXPECT_FALSE(DecodeJsonText(R"({"count":1)", item, JsonRules{}));
  EXPECT_EQ(item.Count, 5);
}

}  // namespace
}  // namespace base
