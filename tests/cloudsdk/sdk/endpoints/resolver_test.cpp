/*
 * Resolves product endpoints from the local tables and through a scripted location service,
 * checking which source wins and what error remains when none answers. The table resolvers are
 * called directly, while the `LocationTest` cases go through `Resolve` with a `CommonApi` callback
 * in the parameter. That callback records each request in `sent` and answers from `failure`, or
 * else from `status` and `body`, so a test sets these first, resolves, then looks at the host and
 * the number of queries. The endpoint cache and the clear times are shared by the whole process,
 * so the fixture empties them around each test, and a fake clock drives expiry.
 */
#include "cloudsdk/sdk/endpoints/resolver.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "cloudsdk/sdk/endpoints/cache.h"
#include "cloudsdk/sdk/endpoints/mapping.h"
#include "cloudsdk/sdk/endpoints/settings.h"
#include "cloudsdk/sdk/errors/errors.h"

namespace cloudsdk::endpoints {
namespace {

using namespace std::chrono_literals;

// Leaving `location_product` empty keeps the location service out of the resolution, so such a
// parameter needs no `CommonApi`.
ResolveParam Param(std::string product, std::string region, std::string location_product = "") {
  ResolveParam param;
  param.Product = std::move(product);
  param.RegionId = std::move(region);
  param.LocationProduct = std::move(location_product);
  return param;
}

// Each row asks both table resolvers separately, because a product may be known to one and not to
// the other. In the first row "Ryx" and "REGION-EAST-1" match in any case, and the host comes back
// in lower case.
TEST(LocalResolversTest, TablesInAnyCase) {
  struct Case {
    const char* product;
    const char* region;
    const char* regional;  // "" when no regional answer
    const char* global;    // "" when no global answer
  };
  const Case cases[] = {
      {"Ryx", "REGION-EAST-1", "ryx.region-east-1.corvanacloudapi.com", "ryx.corvanacloudapi.com"},
      {"vpc", "region-east-1", "vpc.corvanacloudapi.com", ""},
      {"Vpc", "intl-west-1", "vpc.intl-west-1.corvanacloudapi.com", ""},
      // null regional entries: only the global table answers
      {"VQK", "region-east-1", "", "vqk.corvanacloudapi.com"},
      // an empty global endpoint and no entry for the region: nothing locally
      {"kms", "intl-west-1", "", ""},
      {"unknown", "region-east-1", "", ""},
  };
  for (const Case& c : cases) {
    Resolution regional = LocalRegionalResolver().TryResolve(Param(c.product, c.region));
    EXPECT_EQ(regional.endpoint, c.regional) << c.product << " " << c.region;
    // Not knowing a host is an ordinary answer: `supported` is false, the endpoint is empty and
    // there is no error. A resolver that reported an error here would make a plain miss look like
    // a failed lookup.
    EXPECT_EQ(regional.supported, *c.regional != '\0');
    EXPECT_FALSE(regional.error);
    Resolution global = LocalGlobalResolver().TryResolve(Param(c.product, c.region));
    EXPECT_EQ(global.endpoint, c.global) << c.product;
    EXPECT_EQ(global.supported, *c.global != '\0');
    EXPECT_FALSE(global.error);
  }
}

// The stray quote makes the lookup itself fail. `supported` is false just as for an unknown
// product, so only `error` tells the two apart.
TEST(LocalResolversTest, QuoteInCodeIsAnEvaluationError) {
  Resolution resolution = LocalGlobalResolver().TryResolve(Param("a'b", "r"));
  EXPECT_FALSE(resolution.supported);
  EXPECT_TRUE(resolution.error);
}

TEST(ResolveParamTest, TextFormIsOrderedJson) {
  ResolveParam param = Param("Vpc", "r1", "vpc");
  param.LocationEndpointType = "a<b";
  EXPECT_EQ(param.String(),
            R"({"Domain":"","Product":"Vpc","RegionId":"r1","LocationProduct":"vpc",)"
            R"("LocationEndpointType":"a\u003cb"})");
}

// Holds only while no test in this process has added a mapping for this region and product.
TEST(MappingTest, EmptyMappingGivesNoHost) { EXPECT_EQ(GetEndpointFromMap("r1", "vpc"), ""); }

// The location service scripted: each call answers with the next reply.
class LocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Several tests resolve Vpc in r1. A host left in the cache would answer the next one without
    // a query, and its checks on `sent` would fail.
    EndpointCache().Clear();
    LastClearTimePerProduct().Clear();
  }
  void TearDown() override {
    EndpointCache().Clear();
    LastClearTimePerProduct().Clear();
  }

  // The callback captures the fixture, so the parameter must not outlive the test. It reads
  // `body`, `status` and `failure` when called, not when built, which lets a test change the reply
  // between two resolutions.
  ResolveParam Scripted(std::string product, std::string region, std::string location_product) {
    ResolveParam param = Param(std::move(product), std::move(region), std::move(location_product));
    param.CommonApi = [this](const std::shared_ptr<requests::CommonRequest>& request)
        -> base::Result<std::shared_ptr<responses::CommonResponse>> {
      request->TransToZotRequest();
      // Recorded before the failure check, so failed queries count in `sent` as well.
      sent.push_back(request);
      if (failure) return base::Fail(*failure);
      auto response = responses::NewCommonResponse();
      base::HttpResponse http;
      http.status = status;
      http.body = body;
      // A fatal assertion cannot be used here, since it returns without a value and this lambda
      // must return a result.
      EXPECT_TRUE(response->parseFromHttpResponse(http));
      return response;
    };
    return param;
  }

  base::FakeClock clock;
  // Declared after `clock` because it is built from it, and so that it is destroyed first.
  base::ScopedClock use_clock{clock};
  std::vector<std::shared_ptr<requests::CommonRequest>> sent;
  int status = 200;
  std::string body =
      R"({"Endpoints":{"Endpoint":[{"Endpoint":"vpc.learned.example","Type":"openAPI"}]},)"
      R"("RequestId":"x","Success":true})";
  // When set, it takes precedence over `status` and `body`.
  std::optional<base::Error> failure;
};

TEST_F(LocationTest, QueryIsTheDescribeEndpointsRequest) {
  // This setting is not part of what the fixture clears, so the test empties it again at its end.
  SetLocationService({"HTTPS", "location.test"});
  auto host = Resolve(Scripted("Vpc", "r1", "vpc"));
  ASSERT_TRUE(host) << host.error().message();
  EXPECT_EQ(*host, "vpc.learned.example");
  ASSERT_EQ(sent.size(), 1u);
  auto& request = *sent[0];
  EXPECT_EQ(request.GetStyle(), "RPC");
  EXPECT_EQ(request.GetProduct(), "Location");
  EXPECT_EQ(request.GetVersion(), "2015-06-12");
  EXPECT_EQ(request.GetActionName(), "DescribeEndpoints");
  EXPECT_EQ(request.GetDomain(), "location.test");
  EXPECT_EQ(request.GetMethod(), "GET");
  EXPECT_EQ(request.GetScheme(), "HTTPS");
  // The region travels as Id and the location product as ServiceCode. Type is "openAPI" although
  // the parameter names no endpoint type, so that is the default.
  EXPECT_EQ(request.GetQueryParams(),
            (utils::StringMap{{"Id", "r1"}, {"ServiceCode", "vpc"}, {"Type", "openAPI"}}));
  SetLocationService({});
}

// Pins the exact end of a cached host's life. At 3600 seconds the old host still answers and no
// query is sent; at 3601 the second query goes out and brings the new host.
TEST_F(LocationTest, CachedHostUsedForAnHour) {
  ASSERT_EQ(*Resolve(Scripted("Vpc", "r1", "vpc")), "vpc.learned.example");
  // Changed before the clock moves, so an early query would show up as the newer host as well as
  // in the count.
  body = R"({"Endpoints":{"Endpoint":[{"Endpoint":"vpc.newer.example"}]},"Success":true})";
  clock.Advance(3600s);
  EXPECT_EQ(*Resolve(Scripted("Vpc", "r1", "vpc")), "vpc.learned.example");
  EXPECT_EQ(sent.size(), 1u);
  clock.Advance(1s);
  EXPECT_EQ(*Resolve(Scripted("Vpc", "r1", "vpc")), "vpc.newer.example");
  EXPECT_EQ(sent.size(), 2u);
  // Codes differing only in case are cached apart.
  EXPECT_EQ(*Resolve(Scripted("VPC", "r1", "vpc")), "vpc.newer.example");
  EXPECT_EQ(sent.size(), 3u);
}

// The product is in no table, so the host can only have come from the reply with its lower-case
// member names.
TEST_F(LocationTest, MemberNamesMatchWithoutCase) {
  body = R"({"endpoints":{"endpoint":[{"endpoint":"lower.example"}]},"success":true})";
  EXPECT_EQ(*Resolve(Scripted("nothere", "r1", "x")), "lower.example");
}

TEST_F(LocationTest, NoLocationCodeNeverQueries) {
  // The scripted reply would have given vpc.learned.example, so the table host also shows that the
  // reply played no part.
  EXPECT_EQ(*Resolve(Scripted("Vpc", "region-east-1", "")), "vpc.corvanacloudapi.com");
  EXPECT_TRUE(sent.empty());
}

// Vpc has a table entry for this region, so a reply without a usable host costs nothing. A host is
// ignored when Success is false, and an empty host counts as none.
TEST_F(LocationTest, UnusableRepliesFallBackToTheTables) {
  for (const char* reply :
       {R"({"Success":false,"Endpoints":{"Endpoint":[{"Endpoint":"h"}]}})",
        R"({"Success":true,"Endpoints":{"Endpoint":[]}})", R"({"Success":true})",
        R"({"Success":true,"Endpoints":{"Endpoint":[{"Endpoint":""}]}})", "not json",
        R"({"Success":"yes"})"}) {
    body = reply;
    auto host = Resolve(Scripted("Vpc", "region-east-1", "vpc"));
    ASSERT_TRUE(host) << reply;
    EXPECT_EQ(*host, "vpc.corvanacloudapi.com") << reply;
  }
  // One query per reply: an unusable reply is not cached, so the next resolution asks again.
  EXPECT_EQ(sent.size(), 6u);
}

// With no table entry to fall back on, the location service's failure is kept as the cause. It is
// reachable through `OriginError` and is also appended to the printed text after "caused by:".
TEST_F(LocationTest, FailureCarriesTheLocationError) {
  failure = errors::NewServerError(403, R"({"Code":"Forbidden","Message":"no"})", "");
  auto host = Resolve(Scripted("nothere", "r9", "x"));
  ASSERT_FALSE(host);
  const auto* client = host.error().detail<errors::ClientError>();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->ErrorCode(), "SDK.CanNotResolveEndpoint");
  const std::string param =
      R"({"Domain":"","Product":"nothere","RegionId":"r9","LocationProduct":"x",)"
      R"("LocationEndpointType":""})";
  EXPECT_EQ(client->Message(), "Can not resolve endpoint(param = " + param +
                                   "), please check your accessKey with secret, and read the "
                                   "user guide\n ");
  ASSERT_NE(client->OriginError(), nullptr);
  EXPECT_EQ(client->OriginError()->message(), failure->message());
  EXPECT_EQ(host.error().message(), "[SDK.CanNotResolveEndpoint] " + client->Message() +
                                        "\ncaused by:\n" + failure->message());
}

// A reply of another shape is the cause, in the decoder's words.
TEST_F(LocationTest, AReplyOfAnotherShapeIsTheCause) {
  // `cause` leaves out the prefix shared by all rows, which the check adds. The path names the
  // nested members but no list position: a wrong Id in the first entry is reported as
  // Endpoints.Endpoint.Id.
  struct Case {
    const char* reply;
    const char* cause;
  } cases[] = {
      {"[1]", "array into Go value of type endpoints.GetEndpointResponse"},
      {R"({"Success":"yes"})",
       "string into Go struct field GetEndpointResponse.Success of type bool"},
      {R"({"Endpoints":[]})",
       "array into Go struct field GetEndpointResponse.Endpoints of type endpoints.EndpointsObj"},
      {R"({"Endpoints":{"Endpoint":{}}})",
       "object into Go struct field GetEndpointResponse.Endpoints.Endpoint of type "
       "[]endpoints.EndpointObj"},
      {R"({"Endpoints":{"Endpoint":[7]}})",
       "number into Go struct field GetEndpointResponse.Endpoints.Endpoint of type "
       "endpoints.EndpointObj"},
      {R"({"Endpoints":{"Endpoint":[{"Id":true}]}})",
       "bool into Go struct field GetEndpointResponse.Endpoints.Endpoint.Id of type string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    body = c.reply;
    auto host = Resolve(Scripted("nothere", "r9", "x"));
    ASSERT_FALSE(host);
    const auto* client = host.error().detail<errors::ClientError>();
    ASSERT_NE(client, nullptr);
    ASSERT_NE(client->OriginError(), nullptr);
    EXPECT_EQ(client->OriginError()->message(), std::string("json: cannot unmarshal ") + c.cause);
  }
}

// A failed query matters only if nothing else answers. Here the host is found anyway, so the 500
// is dropped.
TEST_F(LocationTest, FailedQueryWithKnownProductIsNoError) {
  failure = errors::NewServerError(500, "oops", "");
  auto host = Resolve(Scripted("ryx", "region-east-2", "ryx"));
  ASSERT_TRUE(host);
  EXPECT_EQ(*host, "ryx.region-east-2.corvanacloudapi.com");
}

// Neither a location product nor a callback is given, so no query is tried and no cause can exist.
// The resolution still fails, with a null origin.
TEST_F(LocationTest, NoErrorNoCause) {
  auto host = Resolve(Param("nothere", "r9"));
  ASSERT_FALSE(host);
  const auto* client = host.error().detail<errors::ClientError>();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->OriginError(), nullptr);
}

}  // namespace
}  // namespace cloudsdk::endpoints
