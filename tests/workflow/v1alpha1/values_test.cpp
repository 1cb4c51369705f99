#include <gtest/gtest.h>

#include "workflow/v1alpha1/templates.h"

namespace workflow::v1alpha1 {
namespace {

TEST(Item, GetType) {
  struct Case {
    std::string value;
    Type want;
  };
  const Case cases[] = {
      {"42", Type::Number},
      {"true", Type::Bool},
      {R"("x")", Type::String},
      {"[]", Type::List},
      {"null", Type::List},
      {"{}", Type::Map},
      {"1e400", Type::String},
      {"", Type::String},
      {"-Inf", Type::Number},
      // Hexadecimal floats are numbers, and so is an underflow.
      {"0x1p-2", Type::Number},
      {"-0x1.8p1", Type::Number},
      {"1e-400", Type::Number},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Item{c.value}.GetType(), c.want) << c.value;
  }
}

TEST(Item, StringKeepsEscapesAndDropsQuotes) {
  struct Case {
    std::string value;
    std::string want;
  };
  const Case cases[] = {
      {R"("say \"hi\"")", R"(say \"hi\")"},
      {"[1, 2]", "[1,2]"},
      {R"("<a&b>")", R"(\u003ca\u0026b\u003e)"},
      {R"({"b": 1, "a": 2})", R"({"b":1,"a":2})"},
      {"", "null"},
      // Escapes and number texts stay as written.
      {R"("\u00e9")", R"(\u00e9)"},
      {"[1e3, 1.50]", "[1e3,1.50]"},
      {"\"a\u2028b\"", R"(a\u2028b)"},
  };
  for (const auto& c : cases) {
    auto text = Item{c.value}.String();
    ASSERT_TRUE(text) << c.value;
    EXPECT_EQ(*text, c.want) << c.value;
  }
}

TEST(Item, Accessors) {
  EXPECT_EQ(Item{R"("a\nb")"}.GetStrVal(), "a\nb");
  EXPECT_EQ(Item{"42"}.GetStrVal(), "");
  auto map = Item{R"({"k":[1,2],"s":"v"})"}.GetMapVal();
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map["k"].Value, "[1,2]");
  EXPECT_EQ(map["s"].Value, R"("v")");
  auto list = Item{R"([1,"x"])"}.GetListVal();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].Value, R"("x")");
  EXPECT_TRUE(Item{"{"}.GetListVal().empty());
  // Member and element values keep their bytes.
  auto raw = Item{R"({"a": [1, 2], "b": 1e3, "c\u0041": "\u00e9", "b": 2.50})"}.GetMapVal();
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(raw["a"].Value, "[1, 2]");
  EXPECT_EQ(raw["b"].Value, "2.50") << "the last of duplicate members wins";
  EXPECT_EQ(raw["cA"].Value, R"("\u00e9")");
  auto elements = Item{R"([ 1e3 , [1, {"k": "]"}], "a,b" ])"}.GetListVal();
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(elements[0].Value, "1e3");
  EXPECT_EQ(elements[1].Value, R"([1, {"k": "]"}])");
  EXPECT_EQ(elements[2].Value, R"("a,b")");
  Item copy;
  ASSERT_TRUE(Item{"[1, 2]"}.DeepCopyInto(copy));
  EXPECT_EQ(copy.Value, "[1,2]");
}

TEST(Int64OrString, Decoding) {
  struct Case {
    std::string json;
    std::optional<std::string> want;  // none: the read fails
    std::string error;
  };
  const Case cases[] = {
      {R"("7")", "7", ""},
      {"7", "7", ""},
      {"-12", "-12", ""},
      {"1.5", std::nullopt, "json: cannot unmarshal number 1.5 into Go value of type int64"},
      {"1e3", std::nullopt, "json: cannot unmarshal number 1000 into Go value of type int64"},
      {"true", std::nullopt, "json: cannot unmarshal bool into Go value of type int64"},
      {"9223372036854775808", std::nullopt,
       "json: cannot unmarshal number 9223372036854775808 into Go value of type int64"},
  };
  for (const auto& c : cases) {
    Int64OrString v{"old"};
    auto r = v.UnmarshalJSON(c.json);
    if (c.want) {
      ASSERT_TRUE(r) << c.json << ": " << r.error().message();
      EXPECT_EQ(v.Value, *c.want);
      EXPECT_EQ(v.MarshalJSON(), "\"" + *c.want + "\"");
    } else {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error().message(), c.error);
      EXPECT_EQ(v.Value, "old");
    }
  }
  EXPECT_EQ(String(std::optional<Int64OrString>()), "<nil>");
}

TEST(ParallelSteps, Decoding) {
  struct Case {
    std::string json;
    std::string error;  // empty: the read succeeds
  };
  const Case cases[] = {
      {R"([{"name":"a","template":"t"}])", ""},
      {R"([{"Name":"a"}])", R"(json: unknown field "Name")"},
      {R"([{"name":"a"},{"args":{}}])", R"(json: unknown field "args")"},
      {R"({"name":"a"})",
       "json: cannot unmarshal object into Go value of type []map[string]interface {}"},
      {R"(["a"])", "json: cannot unmarshal string into Go value of type map[string]interface {}"},
  };
  for (const auto& c : cases) {
    ParallelSteps steps;
    auto r = steps.UnmarshalJSON(c.json);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.json << ": " << r.error().message();
      ASSERT_TRUE(steps.Steps);
      ASSERT_EQ(steps.Steps->size(), 1u);
      EXPECT_EQ((*steps.Steps)[0].Template, "t");
    } else {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error().message(), c.error);
      EXPECT_FALSE(steps.Steps);
    }
  }
  ParallelSteps null_steps;
  ASSERT_TRUE(null_steps.UnmarshalJSON("null"));
  EXPECT_FALSE(null_steps.Steps);
  EXPECT_EQ(kube::EncodeText(null_steps).value_or(""), "null");
}

TEST(ParallelSteps, NestedRecordsMatchKeysWhateverTheirCase) {
  ParallelSteps steps;
  ASSERT_TRUE(steps.UnmarshalJSON(
      R"([{"name":"a","arguments":{"Parameters":[{"NAME":"p","Value":"1"}]},)"
      R"("templateRef":{"Name":"wt","TEMPLATE":"main"},"continueOn":{"Failed":true},)"
      R"("withItems":[{"Key":1}]}])"));
  const WorkflowStep& step = (*steps.Steps)[0];
  ASSERT_EQ(step.Arguments.Parameters.size(), 1u);
  EXPECT_EQ(step.Arguments.Parameters[0].Name, "p");
  EXPECT_EQ(step.Arguments.Parameters[0].Value->Value, "1");
  EXPECT_EQ(step.TemplateRef->Name, "wt");
  EXPECT_EQ(step.TemplateRef->Template, "main");
  EXPECT_TRUE(step.ContinueOn->Failed);
  EXPECT_EQ(step.WithItems[0].Value, R"({"Key":1})");
}

TEST(Amount, KeepsTheElementText) {
  Amount number;
  number.UnmarshalJSON("0.5");
  EXPECT_EQ(number.Value, "0.5");
  EXPECT_EQ(number.Float64().value_or(0), 0.5);

  auto read = kube::DecodeText<Histogram>(R"({"value":"v","buckets":[0.5,"0.5"]})");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->Buckets.size(), 2u);
  EXPECT_EQ(read->Buckets[0].Value, "0.5");
  EXPECT_EQ(read->Buckets[1].Value, R"("0.5")");
  EXPECT_FALSE(read->Buckets[1].Float64());
  EXPECT_EQ(Marshal(*read).value_or(""), R"({"value":"v","buckets":[0.5,"0.5"]})");
}

}  // namespace
}  // namespace workflow::v1alpha1
