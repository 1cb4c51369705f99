#include "util/yaml_json.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace util {
namespace {

TEST(YamlJsonTest, ScalarsResolveAsYaml11) {
  const std::pair<std::string, std::string> cases[] = {
      {"a: ~\nb: null\nc:\nd: Null", R"({"a":null,"b":null,"c":null,"d":null})"},
      {"a: yes\nb: No\nc: ON\nd: off\ne: True\nf: FALSE",
       R"({"a":true,"b":false,"c":true,"d":false,"e":true,"f":false})"},
      {"a: 12\nb: 0x1F\nc: 010\nd: 0b101\ne: 1_000\nf: -7",
       R"({"a":12,"b":31,"c":8,"d":5,"e":1000,"f":-7})"},
      {"a: 1.5\nb: -2e+3\nc: .5", R"({"a":1.5,"b":-2000,"c":0.5})"},
      {"a: \"yes\"\nb: '12'\nc: 1.2.3\nd: 500m\ne: v1",
       R"({"a":"yes","b":"12","c":"1.2.3","d":"500m","e":"v1"})"},
      {"1: a\ntrue: b", R"({"1":"a","true":"b"})"},
      {"a: -9223372036854775808\nb: 18446744073709551616\nc: 09",
       R"({"a":-9223372036854775808,"b":18446744073709552000,"c":9})"},
      {"- a\n- [1, x]\n- {k: v}", R"(["a",[1,"x"],{"k":"v"}])"},
      {"", "null"},
      {"{\"kind\": \"Service\", \"n\": 1}", R"({"kind":"Service","n":1})"},
      {"a: &x {k: 1}\nb: *x\nc: &y on\n*y : z", R"({"a":{"k":1},"b":{"k":1},"c":true,"true":"z"})"},
      {"~: a\n'~': b\nc: !!str 12", R"({"null":"a","~":"b","c":"12"})"},
      {"a: 1\n---\nb: [", R"({"a":1})"},
  };
  for (const auto& [yaml, want] : cases) {
    auto converted = YAMLToJSON(yaml);
    ASSERT_TRUE(converted) << yaml << ": " << converted.error().message();
    EXPECT_EQ(*converted, want) << yaml;
  }
}

TEST(YamlJsonTest, InfinityAndBadDocuments) {
  EXPECT_FALSE(YAMLToJSON("a: .inf"));  // JSON has no infinity
  const std::pair<std::string, std::string> cases[] = {
      {"a: [1, 2\n", "yaml: line 2: did not find expected ',' or ']'"},
      {"a: 1\n b: 2", "yaml: line 2: mapping values are not allowed in this context"},
      {"a: *nope", "yaml: unknown anchor 'nope' referenced"},
      {"? [k]\n: v", "a map key is not a scalar"},
  };
  for (const auto& [yaml, want] : cases) {
    auto bad = YAMLToJSON(yaml);
    ASSERT_FALSE(bad) << yaml;
    EXPECT_EQ(bad.error().message(), "error converting YAML to JSON: " + want) << yaml;
  }
}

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
  // A template that repeats its settings a few times reads as before.
  std::string shared = "limits: &limits {cpu: 1500m, memory: 2Gi}\ncontainers:\n";
  for (int i = 0; i < 100; ++i) {
    shared += "- {name: c" + std::to_string(i) + ", requests: *limits, limits: *limits}\n";
  }
  auto converted = YAMLToJSON(shared);
  ASSERT_TRUE(converted) << converted.error().message();
  EXPECT_NE(converted->find(R"({"name":"c99","requests":{"cpu":"1500m","memory":"2Gi"})"),
            std::string::npos);
}

}  // namespace
}  // namespace util
