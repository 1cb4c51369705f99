#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "base/clock.h"
#include "cloudsdk/sdk/endpoints/cache.h"
#include "cloudsdk/sdk/endpoints/settings.h"
#include "cloudsdk/sdk/errors/errors.h"
#include "cloudsdk/services/ryx/client.h"
#include "cloudsdk/services/ryx/endpoint.h"
#include "cloudsdk/services/vpc/client.h"
#include "cloudsdk/services/vpc/describe_vpcs.h"
#include "cloudsdk/services/vpc/describe_vswitches.h"
#include "cloudsdk/services/vpc/endpoint.h"
#include "cloudsdk/services/vqk/client.h"
#include "cloudsdk/services/vqk/describe_cluster_detail.h"
#include "fakes/cloud/server.h"

namespace cloudsdk::services {
namespace {

using namespace std::chrono_literals;
using fakes::cloud::Received;
using fakes::cloud::Reply;

TEST(EndpointDataTest, ServiceClientsCarryTheirTables) {
  auto ryx_client = ryx::Client::NewClientWithAccessKey("region-east-1", "ak", "secret");
  ASSERT_TRUE(ryx_client.err);
  EXPECT_EQ(ryx_client.client->EndpointType, "regional");
  EXPECT_EQ(ryx_client.client->EndpointMap, ryx::GetEndpointMap());
  auto vpc_client = vpc::Client::NewClientWithStsToken("region-east-1", "ak", "secret", "token");
  ASSERT_TRUE(vpc_client.err);
  EXPECT_EQ(vpc_client.client->EndpointType, "regional");
  EXPECT_EQ(vpc_client.client->EndpointMap, vpc::GetEndpointMap());
  auto vqk_client = vqk::Client::NewClientWithAccessKey("region-east-1", "ak", "secret");
  EXPECT_EQ(vqk_client.client->EndpointType, "");
  EXPECT_TRUE(vqk_client.client->EndpointMap.empty());

  EXPECT_EQ(&ryx::GetEndpointMap(), &ryx::GetEndpointMap());
  auto hosts = [](const sdk::StringMap& map) {
    std::set<std::string> distinct;
    for (const auto& [region, host] : map) distinct.insert(host);
    return distinct.size();
  };
  EXPECT_EQ(ryx::GetEndpointMap().size(), 42u);
  EXPECT_EQ(hosts(ryx::GetEndpointMap()), 6u);
  EXPECT_EQ(vpc::GetEndpointMap().size(), 43u);
  EXPECT_EQ(hosts(vpc::GetEndpointMap()), 4u);
}

TEST(EndpointDataTest, SetClientPropertyIgnoresUnknownNamesAndTypes) {
  sdk::Client client;
  SetClientProperty(client, "Domain", std::string("h"));
  SetClientProperty(client, "Network", 5);
  SetClientProperty(client, "regionId", std::string("x"));
  EXPECT_EQ(client.Domain, "h");
  EXPECT_EQ(client.Network, "");
}

class BindingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud.AddAccessKey("ak", "secret");
    cloud.AddAccessKey("STS.ak", "sts-secret", "sts-token");
  }

  template <class R>
  void Aim(R& request) {
    request.SetDomain(cloud.host());
    request.SetScheme("HTTP");
    request.base().Method = "GET";
    request.base().RegionId = "region-east-1";
    request.SetContentType("application/json");
  }

  base::FakeClock clock;
  base::ScopedClock use_clock{clock};
  fakes::cloud::FakeCloud cloud;
};

TEST_F(BindingsTest, ClusterDetailIsASignedRoaGet) {
  cloud.OnRoa("GET", "/clusters/c1", [](const Received&) {
    return Reply{200, R"({"cluster_id":"c1","state":"running"})"};
  });
  for (bool sts : {false, true}) {
    auto made = sts ? vqk::Client::NewClientWithStsToken("region-east-1", "STS.ak", "sts-secret",
                                                         "sts-token")
                    : vqk::Client::NewClientWithAccessKey("region-east-1", "ak", "secret");
    auto request = vqk::CreateDescribeClusterDetailRequest();
    request->ClusterId = "c1";
    request->SetDomain("127.0.0.1");
    request->base().Port = std::to_string(cloud.port());
    request->SetScheme("HTTP");
    request->SetContentType("application/json");
    auto call = vqk::DescribeClusterDetail(*made.client, *request);
    ASSERT_TRUE(call.err) << call.err.error().message();
    EXPECT_EQ(call.response->GetHttpStatus(), 200);
    EXPECT_EQ(call.response->GetHttpContentString(), R"({"cluster_id":"c1","state":"running"})");
  }
  auto sent = cloud.received();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].headers.at("x-zot-version"), "2015-12-15");
  EXPECT_EQ(sent[0].headers.at("x-sdk-invoke-type"), "normal");
  EXPECT_EQ(sent[1].access_key_id, "STS.ak");
  EXPECT_TRUE(cloud.refusals().empty());
}

TEST_F(BindingsTest, VpcListingDecodesItsReply) {
  cloud.OnRpc("DescribeVpcs", [](const Received&) {
    return Reply{200, R"({"RequestId":"r1","TotalCount":"2","PageNumber":1,"PageSize":50,
      "Vpcs":{"Vpc":[
        {"VpcId":"vpc-1","IsDefault":"true","CidrBlock":"10.0.0.0/8",
         "VSwitchIds":{"VSwitchId":["vsw-1","vsw-2"]},
         "Tags":{"Tag":[{"Key":"k","Value":"v"}]},
         "vpcName":"differently cased, so not read"},
        {"VpcId":"vpc-2","IsDefault":false,"UserCidrs":{"UserCidr":null}}]}})"};
  });
  auto made = vpc::Client::NewClientWithAccessKey("region-east-1", "ak", "secret");
  auto request = vpc::CreateDescribeVpcsRequest();
  Aim(*request);
  request->VpcId = "vpc-1";
  request->PageSize = "50";
  auto call = vpc::DescribeVpcs(*made.client, *request);
  ASSERT_TRUE(call.err) << call.err.error().message();
  const auto& reply = *call.response;
  EXPECT_EQ(reply.RequestId, "r1");
  EXPECT_EQ(reply.TotalCount, 2);
  EXPECT_EQ(reply.PageSize, 50);
  ASSERT_EQ(reply.Vpcs.Vpc.size(), 2u);
  const auto& first = reply.Vpcs.Vpc[0];
  EXPECT_EQ(first.VpcId, "vpc-1");
  EXPECT_TRUE(first.IsDefault);
  EXPECT_EQ(first.VSwitchIds.VSwitchId, (std::vector<std::string>{"vsw-1", "vsw-2"}));
  ASSERT_EQ(first.Tags.Tag.size(), 1u);
  EXPECT_EQ(first.Tags.Tag[0].Value, "v");
  EXPECT_EQ(first.VpcName, "");
  EXPECT_EQ(reply.Vpcs.Vpc[1].VpcId, "vpc-2");

  auto sent = cloud.received();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].params.at("VpcId"), "vpc-1");
  EXPECT_EQ(sent[0].params.at("PageSize"), "50");
  EXPECT_EQ(sent[0].params.at("Version"), "2016-04-28");
  EXPECT_EQ(sent[0].params.at("RegionId"), "region-east-1");
}

TEST_F(BindingsTest, UnchangedVpcRequestSendsOnlyTheSignatureParameters) {
  cloud.OnRpc("DescribeVpcs", [](const Received&) { return Reply{200, "{}"}; });
  auto made = vpc::Client::NewClientWithAccessKey("region-east-1", "ak", "secret");
  auto request = vpc::CreateDescribeVpcsRequest();
  request->SetDomain(cloud.host());
  request->SetScheme("HTTP");
  ASSERT_TRUE(vpc::DescribeVpcs(*made.client, *request).err);
  auto sent = cloud.received();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  std::set<std::string> names;
  for (const auto& [name, value] : sent[0].params) names.insert(name);
  EXPECT_EQ(names,
            (std::set<std::string>{"AccessKeyId", "Action", "Format", "RegionId", "Signature",
                                   "SignatureMethod", "SignatureNonce", "SignatureType",
                                   "SignatureVersion", "Timestamp", "Version"}));
}

TEST_F(BindingsTest, SwitchListingWithTagsAndRouteTable) {
  cloud.OnRpc("DescribeVSwitches", [](const Received&) {
    return Reply{200, R"({"RequestId":"r2","TotalCount":1,"VSwitches":{"VSwitch":[
      {"VSwitchId":"vsw-1","VpcId":"vpc-1","ZoneId":"z1","AvailableIpAddressCount":"250",
       "RouteTable":{"RouteTableId":"rt-1","RouteEntrys":{"RouteEntry":[
         {"RouteEntryId":"re-1","NextHops":{"NextHop":[{"NextHopId":"nh","Enabled":1,"Weight":"100",
           "NextHopRelatedInfo":{"InstanceId":"i-1"}}]}}]}}}]}})"};
  });
  auto made = vpc::Client::NewClientWithAccessKey("region-east-1", "ak", "secret");
  auto request = vpc::CreateDescribeVSwitchesRequest();
  Aim(*request);
  request->VSwitchId = "vsw-1";
  request->Tag = std::make_shared<std::vector<vpc::DescribeVSwitchesTag>>(
      std::vector<vpc::DescribeVSwitchesTag>{{"v1", "k1"}, {"", "k2"}});
  auto call = vpc::DescribeVSwitches(*made.client, *request);
  ASSERT_TRUE(call.err) << call.err.error().message();
  ASSERT_EQ(call.response->VSwitches.VSwitch.size(), 1u);
  const auto& vswitch = call.response->VSwitches.VSwitch[0];
  EXPECT_EQ(vswitch.AvailableIpAddressCount, 250);
  EXPECT_EQ(vswitch.RouteTable.RouteTableId, "rt-1");
  const auto& hop = vswitch.RouteTable.RouteEntrys.RouteEntry.at(0).NextHops.NextHop.at(0);
  EXPECT_EQ(hop.Weight, 100);
  EXPECT_EQ(hop.Enabled, 1);
  EXPECT_EQ(hop.NextHopRelatedInfo.InstanceId, "i-1");
  auto params = cloud.received().at(0).params;
  EXPECT_EQ(params.at("VSwitchId"), "vsw-1");
  EXPECT_EQ(params.at("Tag.1.Key"), "k1");
  EXPECT_EQ(params.at("Tag.1.Value"), "v1");
  EXPECT_EQ(params.at("Tag.2.Key"), "k2");
  EXPECT_FALSE(params.contains("Tag.2.Value"));
}

TEST_F(BindingsTest, ErrorsComeWithTheReply) {
  cloud.OnRpc("DescribeVpcs", [](const Received&) {
    return Reply{404, R"({"Code":"InvalidVpcId.NotFound","Message":"none","RequestId":"r3"})"};
  });
  auto made = vpc::Client::NewClientWithAccessKey("region-east-1", "ak", "secret");
  auto request = vpc::CreateDescribeVpcsRequest();
  Aim(*request);
  auto call = vpc::DescribeVpcs(*made.client, *request);
  ASSERT_FALSE(call.err);
  const auto* server = call.err.error().detail<errors::ServerError>();
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->ErrorCode(), "InvalidVpcId.NotFound");
  EXPECT_EQ(call.response->GetHttpStatus(), 404);

  cloud.OnRpc("DescribeVpcs", [](const Received&) { return Reply{200, R"({"Vpcs":[1]})"}; });
  call = vpc::DescribeVpcs(*made.client, *request);
  ASSERT_FALSE(call.err);
  EXPECT_TRUE(call.err.error().message().starts_with("[SDK.JsonUnmarshalError]"));

  auto wrong_key = vpc::Client::NewClientWithAccessKey("region-east-1", "ak", "not-the-secret");
  call = vpc::DescribeVpcs(*wrong_key.client, *request);
  ASSERT_FALSE(call.err);
  EXPECT_NE(call.err.error().message().find("SignatureDoesNotMatch"), std::string::npos);
}

// No host from the request, the client or its tables: the location service
// names one, and its answer is kept for an hour.
class LocationTest : public BindingsTest {
 protected:
  void SetUp() override {
    BindingsTest::SetUp();
    endpoints::EndpointCache().Clear();
    endpoints::LastClearTimePerProduct().Clear();
    endpoints::SetLocationService({"HTTP", cloud.host()});
    cloud.OnRpc("DescribeVpcs", [](const Received&) { return Reply{200, "{}"}; });
  }
  void TearDown() override {
    endpoints::SetLocationService({});
    endpoints::EndpointCache().Clear();
    endpoints::LastClearTimePerProduct().Clear();
  }

  base::Result<void> Send() {
    auto made = vqk::Client::NewClientWithAccessKey("region-far-9", "ak", "secret");
    auto request = vpc::CreateDescribeVpcsRequest();
    request->SetScheme("HTTP");
    vpc::DescribeVpcsResponse response;
    return made.client->DoAction(*request, response);
  }
};

TEST_F(LocationTest, AnswerCachedForAnHour) {
  cloud.OnRpc("DescribeEndpoints", [this](const Received& r) {
    EXPECT_EQ(r.params.at("Id"), "region-far-9");
    EXPECT_EQ(r.params.at("ServiceCode"), "Vpc");
    EXPECT_EQ(r.params.at("Type"), "openAPI");
    return Reply{200, nlohmann::json{{"Success", true},
                                     {"Endpoints", {{"Endpoint", {{{"Endpoint", cloud.host()}}}}}}}
                          .dump()};
  });
  ASSERT_TRUE(Send());
  clock.Advance(3600s);
  ASSERT_TRUE(Send());
  EXPECT_EQ(cloud.count("DescribeEndpoints"), 1);
  EXPECT_EQ(cloud.count("DescribeVpcs"), 2);
  clock.Advance(1s);
  ASSERT_TRUE(Send());
  EXPECT_EQ(cloud.count("DescribeEndpoints"), 2);
  EXPECT_TRUE(cloud.refusals().empty());
}

TEST_F(LocationTest, FailureNamesTheParamAndTheCause) {
  cloud.OnRpc("DescribeEndpoints", [](const Received&) {
    return Reply{403, R"({"Code":"Forbidden.NoPermission","Message":"no","RequestId":"r4"})"};
  });
  auto sent = Send();
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message(),
            "[SDK.CanNotResolveEndpoint] Can not resolve endpoint(param = "
            R"({"Domain":"","Product":"Vpc","RegionId":"region-far-9","LocationProduct":"Vpc",)"
            R"("LocationEndpointType":"openAPI"}), please check your accessKey with secret, and )"
            "read the user guide\n \ncaused by:\nSDK.ServerError\nErrorCode: "
            "Forbidden.NoPermission\nRecommend: \nRequestId: r4\nMessage: no");
  EXPECT_EQ(cloud.count("DescribeVpcs"), 0);
}

}  // namespace
}  // namespace cloudsdk::services
