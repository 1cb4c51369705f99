/*
 * Runs the endpoint lookup and ProviderClient against a fake cloud server. The fixture holds the
 * server, a fake clock and a transport that leads requests for product hosts to that server. A
 * test registers handlers, calls Init or InitAssumeRole to make the product clients, then queries
 * and checks both the parsed result and the requests received. Some expectations sit inside the
 * handlers, so they are checked only when the request arrives.
 */
#include "pkg/cloudprovider/provider_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "cloudsdk/sdk/errors/errors.h"
#include "fakes/cloud/redirect.h"
#include "fakes/cloud/server.h"

namespace cloudprovider {
namespace {

using fakes::cloud::Received;
using fakes::cloud::Reply;

// Maps a product to its regions and their hosts, with the empty region as the entry for no
// particular region. Through the dynamic provider vyl gets the region put in front, so r1 gives
// r1.h, while vqk in r1 stays vqk.test.
std::shared_ptr<EndpointProvider> Table() {
  return std::make_shared<dynamicEndpointProvider>(
      std::make_shared<staticEndpointProvider>(EndpointData{
          {"vqk", {{"", "vqk.test"}}},
          {"vpc", {{"", ""}}},
          {"ryx", {{"", "ryx.test"}}},
          {"vyl", {{"", "h"}}},
      }));
}

// The fixed provider wants the exact region: r2 is found, r is not. The vpc case shows that an
// empty host is a successful lookup and differs from a product that is missing.
TEST(EndpointProviderTest, Lookups) {
  const staticEndpointProvider fixed(EndpointData{{"vyl", {{"", "h"}, {"r2", "h2"}}}});
  const dynamicEndpointProvider dynamic(Table());
  struct Case {
    const EndpointProvider* provider;
    std::string product;
    std::string region;
    std::string host;  // or the error
    bool ok;
  };
  const Case cases[] = {
      {&dynamic, "vyl", "r1", "r1.h", true},
      {&dynamic, "vyl", "", "h", true},
      {&dynamic, "vqk", "r1", "vqk.test", true},
      {&dynamic, "vpc", "r1", "", true},
      {&dynamic, "x", "r1", "product x cannot be found", false},
      {&fixed, "vyl", "r2", "h2", true},
      {&fixed, "vyl", "r", "endpoint in region r cannot be found", false},
      {&fixed, "x", "", "product x cannot be found", false},
  };
  for (const Case& c : cases) {
    base::Result<std::string> host = c.provider->Get(c.product, c.region);
    // Asserted, so that the next line reads the value or the error only when that one is present.
    ASSERT_EQ(host.has_value(), c.ok) << c.product << " " << c.region;
    EXPECT_EQ(c.ok ? *host : host.error().message(), c.host);
  }
}

TEST(GetClusterLBIPTest, MasterUrls) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"intranet_api_server_endpoint":"https://192.168.0.1:6443"})", "192.168.0.1"},
      {R"({"Intranet_API_Server_Endpoint":"https://10.0.0.7:6443"})", "10.0.0.7"},
      {R"({"intranet_api_server_endpoint":"https://192.168.0.1"})", ""},
      {R"({"intranet_api_server_endpoint":"a:b:c"})", ""},
      {R"({"intranet_api_server_endpoint":""})", ""},
      {R"({"other":"https://192.168.0.1:6443"})", ""},
      {"https://192.168.0.1:6443", ""},
      {"", ""},
  };
  for (const auto& [url, ip] : cases) {
    ClusterDetail detail;
    detail.MasterURL = url;
    EXPECT_EQ(ProviderClient::GetClusterLBIP(detail), ip) << url;
  }
}

class ProviderClientTest : public ::testing::Test {
 protected:
  // The same id and secret that the client member below is built with.
  void SetUp() override { cloud.AddAccessKey("ak", "secret"); }

  void OnVpcs(std::string body) {
    // The body is captured by value because the handler runs after this method has returned. A
    // second call for the same action takes over from the first, which VpcFailures relies on.
    cloud.OnRpc("DescribeVpcs", [body](const Received&) { return Reply{200, body}; });
  }

  // Members are built in this order and destroyed in reverse: the clock and the transport must
  // exist before the guards that refer to them, and the server before its base_url is read.
  base::FakeClock clock;
  base::ScopedClock use_clock{clock};
  fakes::cloud::FakeCloud cloud;
  fakes::cloud::RedirectTransport transport{cloud.base_url()};
  base::ScopedTransport use_transport{transport};
  ProviderClient client{Table(), cloud.base_url(), "ak", "secret", "r1"};
};

// The log client behind the interface, for its endpoint and keys.
const vyl::Client& LogOf(const ProviderClient& client) {
  // The cast throws if Log is of another type, and Log must not be null, so callers check it
  // first.
  return dynamic_cast<const vyl::Client&>(*client.Log);
}

TEST_F(ProviderClientTest, InitMakesTheFourClients) {
  ASSERT_TRUE(client.Init());
  ASSERT_TRUE(client.RYX && client.ZOT && client.VPC && client.Log);
  EXPECT_EQ(LogOf(client).Endpoint, "r1.h");
  EXPECT_EQ(LogOf(client).AccessKeyID, "ak");
  EXPECT_EQ(LogOf(client).AccessKeySecret, "secret");
  // Plain keys carry no token; only an assumed role brings one.
  EXPECT_EQ(LogOf(client).SecurityToken, "");
  EXPECT_EQ(client.String(), "&{" + cloud.base_url() + " ak *** r1}");
}

// With an empty endpoint table Init fails at the lookup for the log client. The other three
// clients are already made by then and stay set, so a failed Init leaves the object partly filled.
TEST_F(ProviderClientTest, InitWithoutALogEndpointFails) {
  ProviderClient bare(std::make_shared<staticEndpointProvider>(EndpointData{}), "", "ak", "secret",
                      "r1");
  base::Result<void> init = bare.Init();
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error().message(), "product vyl cannot be found");
  EXPECT_TRUE(bare.RYX && bare.ZOT && bare.VPC);
  EXPECT_FALSE(bare.Log);
}

// The letter case of the keys in the body is mixed on purpose: vpcid must fill VpcId, and
// servicecidr must fill ServiceCIDR. ContainerCIDR ends up in the field named ClusterCIDR.
TEST_F(ProviderClientTest, ClusterDetailIsReadInAnyCase) {
  cloud.OnRoa("GET", "/clusters/C1", [](const Received& r) {
    EXPECT_EQ(r.headers.at("Content-Type"), "application/json");
    return Reply{200, R"({"Parameters":{"vpcid":"vpc-1","ContainerCIDR":"172.20.0.0/16",
                          "servicecidr":"172.21.0.0/20"},
                          "Security_Group_Id":"sg-1",
                          "master_url":"{\"intranet_api_server_endpoint\":\"https://192.168.0.1:6443\"}"})"};
  });
  ASSERT_TRUE(client.Init());
  base::Result<ClusterDetail> detail = client.GetClusterDetail("C1");
  ASSERT_TRUE(detail) << detail.error().message();
  EXPECT_TRUE(cloud.refusals().empty());
  // Searching backwards from position 0 matches only at the start, so a query string after the
  // path does not matter. The URL is the one asked for, before it is led to the fake server.
  EXPECT_EQ(transport.urls().back().rfind("https://vqk.test/clusters/C1", 0), 0u);
  EXPECT_EQ(detail->Parameters.VpcId, "vpc-1");
  EXPECT_EQ(detail->Parameters.ClusterCIDR, "172.20.0.0/16");
  EXPECT_EQ(detail->Parameters.ServiceCIDR, "172.21.0.0/20");
  EXPECT_EQ(detail->SecurityGroupID, "sg-1");
  // master_url is JSON inside a JSON string, so it is parsed a second time here.
  EXPECT_EQ(ProviderClient::GetClusterLBIP(*detail), "192.168.0.1");
}

// Two failures are told apart: an error status gives a ServerError that callers can get at through
// detail, while a 200 whose body has the wrong shape gives a parse error that starts with the path
// of the field.
TEST_F(ProviderClientTest, ServerErrorsAndBadBodiesComeBack) {
  cloud.OnRoa("GET", "/clusters/C404", [](const Received&) {
    return Reply{404, R"({"code":"ErrorClusterNotFound","message":"no such cluster"})"};
  });
  cloud.OnRoa("GET", "/clusters/bad", [](const Received&) {
    return Reply{200, R"({"parameters":"x"})"};
  });
  ASSERT_TRUE(client.Init());
  base::Result<ClusterDetail> missing = client.GetClusterDetail("C404");
  ASSERT_FALSE(missing);
  const auto* server = missing.error().detail<cloudsdk::errors::ServerError>();
  ASSERT_NE(server, nullptr) << missing.error().message();
  EXPECT_EQ(server->httpStatus, 404);
  base::Result<ClusterDetail> bad = client.GetClusterDetail("bad");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "parameters: expect { or n, but found string");
}

TEST_F(ProviderClientTest, VpcAndSwitches) {
  OnVpcs(R"({"Vpcs":{"Vpc":[{"VpcId":"vpc-1","VRouterId":"vrt-1","CidrBlock":"10.0.0.0/8",
             "VSwitchIds":{"VSwitchId":["a","b"]}}]}})");
  cloud.OnRpc("DescribeVSwitches", [](const Received& r) {
    // One handler serves both queries: a lookup of a single switch carries VSwitchId and gets an
    // empty list, a listing for the VPC carries VpcId.
    if (r.params.count("VSwitchId")) return Reply{200, R"({"VSwitches":{"VSwitch":[]}})"};
    EXPECT_EQ(r.params.at("VpcId"), "vpc-1");
    return Reply{200, R"({"vswitches":{"vswitch":[{"VSwitchId":"a","ZoneId":"z1"},
                                                  {"VSwitchId":"b","cidrblock":"10.1.0.0/16"}]}})"};
  });
  ASSERT_TRUE(client.Init());
  base::Result<VpcDetail> vpc = client.GetVpcDetail("vpc-1");
  ASSERT_TRUE(vpc) << vpc.error().message();
  EXPECT_EQ(vpc->VRouterId, "vrt-1");
  EXPECT_EQ(vpc->CIDRBlock, "10.0.0.0/8");
  // Read before the next query, since back() is the latest request of whatever kind.
  EXPECT_EQ(cloud.received().back().params.at("VpcId"), "vpc-1");
  EXPECT_EQ(cloud.received().back().method, "GET");

  // The ids are joined by a comma without a space, in the order the server gave them.
  base::Result<std::string> set = client.GetVSwitchSetInVpc("vpc-1");
  ASSERT_TRUE(set);
  EXPECT_EQ(*set, "a,b");

  base::Result<std::vector<VSwitchDetail>> switches = client.GetVSwitchDetailsInVpc("vpc-1");
  ASSERT_TRUE(switches);
  ASSERT_EQ(switches->size(), 2u);
  EXPECT_EQ((*switches)[0].ZoneId, "z1");
  EXPECT_EQ((*switches)[1].CIDRBlock, "10.1.0.0/16");

  // The server answers with success and an empty list, which the client must turn into an error
  // that names the id.
  base::Result<VSwitchDetail> unknown = client.GetVSwitchDetail("s");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "vswitch s dose not exist");
  EXPECT_TRUE(cloud.refusals().empty());
}

// An empty list is an error for GetVpcDetail as well, not an empty detail. GetVSwitchSetInVpc
// replaces the cause with one fixed message, so both bodies give the same text there.
TEST_F(ProviderClientTest, VpcFailures) {
  ASSERT_TRUE(client.Init());
  const std::pair<std::string, std::string> cases[] = {
      {R"({"Vpcs":{"Vpc":[]}})", "empty data returned"},
      {R"({"vpcs":"x"})", "vpcs: expect { or n, but found string"},
  };
  for (const auto& [body, message] : cases) {
    OnVpcs(body);
    base::Result<VpcDetail> vpc = client.GetVpcDetail("vpc-1");
    ASSERT_FALSE(vpc);
    EXPECT_EQ(vpc.error().message(), message);
    base::Result<std::string> set = client.GetVSwitchSetInVpc("vpc-1");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().message(), "fail to get vpc info");
  }
}

// The fixture only builds the client, so a query without Init must come back as an error.
TEST_F(ProviderClientTest, QueriesBeforeInitFail) {
  base::Result<ClusterDetail> detail = client.GetClusterDetail("C1");
  ASSERT_FALSE(detail);
  EXPECT_EQ(detail.error().message(), "the VQK client is not initialised");
}

// The account 123456 is cut out of the given ARN, whose upper case shows that letter case does not
// matter. The role then asked for is the service role of that account, not the role passed in. The
// returned temporary keys must be the ones that the clients use afterwards.
TEST_F(ProviderClientTest, InitAssumeRoleTakesTheServiceRole) {
  cloud.OnRpc("AssumeRoleWithServiceIdentity", [](const Received& r) {
    EXPECT_EQ(r.params.at("RoleArn"), "zot:kud::123456:role/TalvexServiceRoleForNiloVemo");
    EXPECT_EQ(r.params.at("AssumeRoleFor"), "123456");
    EXPECT_EQ(r.params.at("DurationSeconds"), "36000");
    EXPECT_EQ(r.params.at("RoleSessionName"), "vemo");
    return Reply{200, R"({"Credentials":{"AccessKeyId":"STS.tmp","AccessKeySecret":"tmp-secret",
                          "Expiration":"2030-01-01T00:00:00Z","SecurityToken":"tok"}})"};
  });
  cloud.AddAccessKey("STS.tmp", "tmp-secret", "tok");
  cloud.OnRoa("GET", "/clusters/C1", [](const Received& r) {
    EXPECT_EQ(r.access_key_id, "STS.tmp");
    // An empty object is enough for a successful detail; absent fields are no error.
    return Reply{200, "{}"};
  });
  ProviderClient::AssumedRole assumed =
      client.InitAssumeRole("ZOT:KUD::123456:ROLE/TalvexNiloAccessingENIRole");
  // err is a result, so it is true on success and false when the call failed.
  ASSERT_TRUE(assumed.err) << assumed.err.error().message();
  EXPECT_EQ(assumed.credentials.SecurityToken, "tok");
  ASSERT_TRUE(client.Log);
  EXPECT_EQ(LogOf(client).AccessKeyID, "STS.tmp");
  EXPECT_EQ(LogOf(client).SecurityToken, "tok");
  EXPECT_TRUE(client.GetClusterDetail("C1"));
  EXPECT_TRUE(cloud.refusals().empty());
}

// An ARN without the usual parts is passed on whole as AssumeRoleFor. The refusal is checked
// twice, from the free function with its full message and through the client.
TEST_F(ProviderClientTest, AssumeRoleForAnArnOfAnotherForm) {
  cloud.OnRpc("AssumeRoleWithServiceIdentity", [](const Received& r) {
    EXPECT_EQ(r.params.at("AssumeRoleFor"), "role-without-account");
    return Reply{403, R"({"Code":"NoPermission","Message":"denied","RequestId":"r-1"})"};
  });
  base::Result<sts::Credentials> credentials =
      AssumeRole(cloud.base_url(), "ak", "secret", "role-without-account", 900);
  ASSERT_FALSE(credentials);
  EXPECT_EQ(credentials.error().message(),
            "zib: service returned error: StatusCode=403, ErrorCode=NoPermission, "
            "ErrorMessage=denied, RequestId=r-1");
  ProviderClient::AssumedRole assumed = client.InitAssumeRole("role-without-account");
  EXPECT_FALSE(assumed.err);
  // A refused role stops before the product clients are made.
  EXPECT_FALSE(client.RYX);
}

}  // namespace
}  // namespace cloudprovider
