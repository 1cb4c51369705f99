/*
 * Checks the three request kinds, their printed form and the text types that hold numbers and
 * booleans. A common request is turned into an RPC or ROA request, its `Ontology`, depending on
 * whether a path pattern is set, and both then work on the same base fields and path parameters.
 * The pattern therefore has to be set before the transform, or before a forwarded call that
 * creates the ontology. The text types keep their text as given and parse it only when a value is
 * asked for.
 */
#include <gtest/gtest.h>

#include "cloudsdk/sdk/requests/common_request.h"
#include "cloudsdk/sdk/requests/roa_request.h"
#include "cloudsdk/sdk/requests/rpc_request.h"
#include "cloudsdk/sdk/requests/types.h"

namespace cloudsdk::requests {
namespace {

// The kinds differ in default method and in where the version lives. RPC starts as POST and
// returns its version from `GetVersion`, while ROA starts as GET and carries it in the
// x-zot-version header, leaving `GetVersion` empty.
TEST(RequestTest, DefaultsOfEachKind) {
  auto common = NewCommonRequest();
  EXPECT_EQ(common->GetMethod(), "GET");
  EXPECT_EQ(common->GetAcceptFormat(), "JSON");
  EXPECT_EQ(common->GetHeaders().at("x-sdk-invoke-type"), "common");
  EXPECT_EQ(common->GetHeaders().at("x-sdk-client"), "cpp/1.0.0");
  EXPECT_EQ(common->GetHeaders().at("Accept-Encoding"), "identity");
  // The count catches a default header added by accident, which would then go out with every
  // common request.
  EXPECT_EQ(common->GetHeaders().size(), 3u);
  // Unset is distinct from false or empty, so a caller can tell that the request made no choice.
  EXPECT_FALSE(common->GetHTTPSInsecure().has_value());
  EXPECT_FALSE(common->GetUserAgent().has_value());

  RoaRequest roa;
  roa.InitWithApiInfo("CS", "2015-12-15", "DescribeClusterDetail", "/clusters/[ClusterId]", "cs",
                      "openAPI");
  EXPECT_EQ(roa.GetMethod(), "GET");
  EXPECT_EQ(roa.GetStyle(), "ROA");
  EXPECT_EQ(roa.GetHeaders().at("x-sdk-invoke-type"), "normal");
  EXPECT_EQ(roa.GetHeaders().at("x-zot-version"), "2015-12-15");
  EXPECT_EQ(roa.GetVersion(), "");
  EXPECT_EQ(roa.GetProduct(), "CS");
  EXPECT_EQ(roa.GetActionName(), "DescribeClusterDetail");
  EXPECT_EQ(roa.GetLocationServiceCode(), "cs");
  EXPECT_EQ(roa.GetLocationEndpointType(), "openAPI");
  EXPECT_EQ(roa.pathPattern, "/clusters/[ClusterId]");

  RpcRequest rpc;
  rpc.InitWithApiInfo("Vpc", "2016-04-28", "DescribeVpcs", "vpc", "openAPI");
  EXPECT_EQ(rpc.GetMethod(), "POST");
  EXPECT_EQ(rpc.GetStyle(), "RPC");
  EXPECT_EQ(rpc.GetVersion(), "2016-04-28");
  EXPECT_EQ(rpc.GetActionName(), "DescribeVpcs");
  EXPECT_EQ(rpc.GetHeaders().at("x-sdk-invoke-type"), "normal");
}

TEST(RequestTest, CommonRequestWithoutPatternBecomesRpc) {
  CommonRequest common;
  common.Version = "2014-05-26";
  common.ApiName = "DescribeRegions";
  common.Product = "Ecs";
  common.ServiceCode = "ecs";
  common.base().locationEndpointType = "openAPI";
  common.TransToZotRequest();
  EXPECT_EQ(common.GetStyle(), "RPC");
  EXPECT_EQ(common.Ontology->GetVersion(), "2014-05-26");
  EXPECT_EQ(common.Ontology->GetActionName(), "DescribeRegions");
  EXPECT_EQ(common.Ontology->GetProduct(), "Ecs");
  EXPECT_EQ(common.Ontology->GetLocationServiceCode(), "ecs");
  EXPECT_EQ(common.Ontology->GetLocationEndpointType(), "openAPI");
  // An RPC request made on its own starts as POST, but here the common request's GET survives the
  // transform.
  EXPECT_EQ(common.GetMethod(), "GET");
}

TEST(RequestTest, CommonRequestWithPatternBecomesRoaAndSharesItsBase) {
  CommonRequest common;
  common.Version = "2017-10-23";
  common.PathPattern = "/api/services/[region]/[service_name]";
  common.base().locationEndpointType = "openAPI";
  (*common.PathParams)["region"] = "r1";
  common.TransToZotRequest();
  EXPECT_EQ(common.GetStyle(), "ROA");
  EXPECT_EQ(common.GetHeaders().at("x-zot-version"), "2017-10-23");
  EXPECT_EQ(common.GetVersion(), "");
  // The endpoint type set above does not survive a ROA transform, whereas the RPC transform keeps
  // it.
  EXPECT_EQ(common.GetLocationEndpointType(), "");

  // Path parameters and base fields are one object seen from both sides.
  common.addPathParam("service_name", "s1");
  // One parameter was set before the transform and the other after it, and both reach the path.
  EXPECT_EQ(common.BuildQueries(), "/api/services/r1/s1");
  common.GetHeaders()["X-From-Common"] = "1";
  EXPECT_EQ(common.Ontology->GetHeaders().at("X-From-Common"), "1");
  common.Ontology->GetHeaders()["X-From-Ontology"] = "2";
  EXPECT_EQ(common.GetHeaders().at("X-From-Ontology"), "2");
  common.Ontology->SetDomain("h");
  EXPECT_EQ(common.GetDomain(), "h");

  common.SetVersion("v");
  // Transforming again is allowed, and this time the version set in between can be read back.
  common.TransToZotRequest();
  EXPECT_EQ(common.Ontology->GetVersion(), "v");
}

// Asking for the style only looks at the pattern and creates nothing, so `Ontology` stays null.
// Adding a path parameter needs a real request to hold it, and so creates one.
TEST(RequestTest, ForwardedOperationBeforeTransformMakesTheOntology) {
  CommonRequest rpc;
  EXPECT_EQ(rpc.GetStyle(), "RPC");
  EXPECT_EQ(rpc.Ontology, nullptr);
  CommonRequest roa;
  roa.PathPattern = "/p/[id]";
  EXPECT_EQ(roa.GetStyle(), "ROA");
  ASSERT_TRUE(roa.addPathParam("id", "7"));
  EXPECT_EQ(roa.BuildQueries(), "/p/7");
  ASSERT_NE(roa.Ontology, nullptr);
  EXPECT_EQ(roa.Ontology->GetStyle(), "ROA");
}

// The refusal is returned as a result, so a caller who ignores it loses the parameter without
// notice.
TEST(RequestTest, RpcPathParameterIsRefused) {
  RpcRequest rpc;
  base::Result<void> added = rpc.addPathParam("a", "b");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message(), "not support");
}

// The names core and cpp are reserved in any case: appending them creates the map but adds no
// entry. Other names are case-sensitive, so "tool" and "Tool" stay apart, and a repeated name
// takes the last value.
TEST(RequestTest, UserAgentContentTypeAndInsecure) {
  RoaRequest roa;
  roa.AppendUserAgent("Core", "x");
  roa.AppendUserAgent("cPP", "x");
  ASSERT_TRUE(roa.GetUserAgent().has_value());
  EXPECT_TRUE(roa.GetUserAgent()->empty());
  roa.AppendUserAgent("tool", "1");
  roa.AppendUserAgent("tool", "2");
  roa.AppendUserAgent("Tool", "3");
  EXPECT_EQ(*roa.GetUserAgent(), (StringMap{{"Tool", "3"}, {"tool", "2"}}));

  EXPECT_FALSE(roa.GetContentType().has_value());
  // Setting an empty content type still counts as setting one.
  roa.SetContentType("");
  EXPECT_EQ(roa.GetContentType(), std::optional<std::string>(""));

  roa.SetHTTPSInsecure(false);
  EXPECT_EQ(roa.GetHTTPSInsecure(), std::optional<bool>(false));
}

// The printed form can be asked for before any transform: the x-zot-version header is there
// although the test never calls `TransToZotRequest`.
TEST(RequestTest, StringOfCommonRequest) {
  CommonRequest common;
  common.base().Method = "POST";
  common.SetScheme("https");
  common.SetDomain("api.example.com");
  common.PathPattern = "/api/services";
  common.Version = "2017-10-23";
  common.GetQueryParams()["b"] = "2";
  common.GetQueryParams()["a"] = "";
  common.SetContent("{\"x\":1}");
  // Query names are sorted, and an empty value is written without "=", giving "a&b=2". The scheme
  // is put in upper case. Headers sort by byte value, which places Accept-Encoding before the
  // lower-case names.
  EXPECT_EQ(common.String(),
            "POST /api/services?a&b=2 HTTPS/1.1\n"
            "Host: api.example.com\n"
            "Accept-Encoding: identity\n"
            "x-sdk-client: cpp/1.0.0\n"
            "x-sdk-invoke-type: common\n"
            "x-zot-version: 2017-10-23\n"
            "\n"
            "{\"x\":1}\n");

  CommonRequest rpc;
  rpc.SetDomain("h");
  rpc.GetFormParams()["k"] = "v";
  // With no scheme or query, their separators remain, giving "/? /1.1". Form parameters are
  // printed in the place of the body.
  EXPECT_EQ(rpc.String(),
            "GET /? /1.1\n"
            "Host: h\n"
            "Accept-Encoding: identity\n"
            "x-sdk-client: cpp/1.0.0\n"
            "x-sdk-invoke-type: common\n"
            "\n"
            "k: v\n");

  CommonRequest empty;
  // With nothing to send, the text stops at the blank line after the headers.
  EXPECT_TRUE(empty.String().ends_with("x-sdk-invoke-type: common\n\n"));
}

// Error texts name the parser and quote the input. `GetValue` and `GetValue64` of an integer
// report different parser names, so the texts are not interchangeable.
TEST(TextTypesTest, Parsers) {
  EXPECT_EQ(Boolean("True").GetValue(), true);
  EXPECT_EQ(Boolean("0").GetValue(), false);
  auto yes = Boolean("yes").GetValue();
  ASSERT_FALSE(yes);
  EXPECT_EQ(yes.error().message(), "strconv.ParseBool: parsing \"yes\": invalid syntax");
  EXPECT_FALSE(Boolean("").GetValue());

  // `HasValue` tells an unset integer from a bad one, since parsing empty text fails like any
  // other bad input.
  EXPECT_FALSE(Integer("").HasValue());
  auto empty = Integer("").GetValue();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "strconv.Atoi: parsing \"\": invalid syntax");
  EXPECT_EQ(Integer("-42").GetValue(), -42);
  EXPECT_EQ(Integer("+7").GetValue64(), 7);
  // This is 2^63, one more than the largest signed 64-bit value. Its negative is exactly the
  // smallest one and must still parse.
  auto big = Integer("9223372036854775808").GetValue64();
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(),
            "strconv.ParseInt: parsing \"9223372036854775808\": value out of range");
  EXPECT_EQ(Integer("-9223372036854775808").GetValue64(), INT64_MIN);

  EXPECT_EQ(Float("1e3").GetValue(), 1000.0);
  EXPECT_TRUE(Float("1.5").HasValue());
  // The whole text has to be a number: a valid start such as 1.5 is not accepted when something
  // follows it.
  EXPECT_FALSE(Float("1.5x").GetValue());
  EXPECT_FALSE(Float("").GetValue());
}

}  // namespace
}  // namespace cloudsdk::requests
