/*
 * Evaluates path expressions over JSON, covering member paths, list positions and equality
 * filters. A filter starts a projection: what follows it is applied to each match and the results
 * are gathered in a list. Data that does not fit gives null or an empty list, and only a malformed
 * expression is an error.
 */
#include "cloudsdk/sdk/jmespath/jmespath.h"

#include <gtest/gtest.h>

namespace cloudsdk::jmespath {
namespace {

using nlohmann::json;

// The two "ryx" entries show that a filter keeps every match in order. "odd" lacks the members
// asked for, and the bare string must be passed over by a filter without failing.
const json kProducts = json::parse(R"({"products": [
  {"code": "ryx", "global_endpoint": "ryx.example",
   "regional_endpoints": [{"region": "r1", "endpoint": "ryx.r1"}, {"region": "r2", "endpoint": "ryx.r2"}]},
  {"code": "vpc", "global_endpoint": "", "regional_endpoints": null},
  {"code": "ryx", "global_endpoint": "second.example", "regional_endpoints": []},
  {"code": "odd"},
  "not an object"
]})");

// A plain path that leads nowhere gives null, but a filter on a list gives an empty list when
// nothing matches. After a filter, an index works inside each match: regional_endpoints[0] finds
// "ryx.r1" in the first ryx product, gets null from the second one's empty list, and that null is
// dropped.
TEST(JmespathTest, SupportedForms) {
  struct Case {
    const char* expression;
    json data;
    json want;
  };
  const json credentials = json::parse(
      R"({"Code": "Success", "Credentials": {"AccessKeyId": "id", "N": 3}, "L": [1, 2, 3]})");
  const Case cases[] = {
      {"Code", credentials, "Success"},
      {"Missing", credentials, nullptr},
      {"Credentials.AccessKeyId", credentials, "id"},
      {"Credentials.N", credentials, 3},
      {"Credentials.Missing", credentials, nullptr},
      {"Code.Deeper", credentials, nullptr},
      {"L[0]", credentials, 1},
      {"L[-1]", credentials, 3},
      {"L[5]", credentials, nullptr},
      {"products[?code=='ryx'].global_endpoint", kProducts,
       json::array({"ryx.example", "second.example"})},
      {"products[?code=='vpc'].global_endpoint", kProducts, json::array({""})},
      // Null results of the projection are dropped.
      {"products[?code=='vpc'].regional_endpoints", kProducts, json::array()},
      {"products[?code=='odd'].global_endpoint", kProducts, json::array()},
      {"products[?code=='none'].global_endpoint", kProducts, json::array()},
      {"products[?code=='ryx'].regional_endpoints[0].endpoint", kProducts, json::array({"ryx.r1"})},
      {"[0][?region=='r2'].endpoint", json::array({kProducts["products"][0]["regional_endpoints"]}),
       json::array({"ryx.r2"})},
      {"[0][?region=='r2'].endpoint", json::array({nullptr}), nullptr},
      {"Code[?x=='y']", credentials, nullptr},
      {"products[?code=='it\\'s'].code", json::parse(R"({"products": [{"code": "it's"}]})"),
       json::array({"it's"})},
  };
  for (const Case& c : cases) {
    auto got = Search(c.expression, c.data);
    ASSERT_TRUE(got) << c.expression << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.expression;
  }
}

// The document is well formed, so each failure is due to the expression alone.
TEST(JmespathTest, InvalidExpressionsFail) {
  for (const char* expression : {"", "products[?code=='x'", "products[?code=='x]", "a..b", "a.",
                                 "[x]", "a[?b='c']", "products[?code=='a'b'].x", "1abc", "a b"}) {
    auto got = Search(expression, kProducts);
    ASSERT_FALSE(got) << expression;
    EXPECT_EQ(got.error().kind(), base::ErrorKind::kParse);
  }
}

}  // namespace
}  // namespace cloudsdk::jmespath
