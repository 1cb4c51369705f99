#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/http.h"
#include "cloudsdk/sdk/auth/auth.h"
#include "cloudsdk/sdk/auth/signers/refresh/refresh_settings.h"
#include "cloudsdk/sdk/auth/signers/refresh/signer_key_pair.h"
#include "cloudsdk/sdk/auth/signers/refresh/signer_kud_role_arn.h"
#include "cloudsdk/sdk/auth/signers/refresh/signer_ryx_kud_role.h"
#include "cloudsdk/sdk/errors/errors.h"
#include "cloudsdk/sdk/requests/roa_request.h"
#include "cloudsdk/sdk/utils/date_text.h"
#include "fakes/cloud/server.h"

namespace cloudsdk::signers {
namespace {

using namespace std::chrono_literals;
using fakes::cloud::Received;
using fakes::cloud::Reply;

// Sends a common request the way a client does, to the fake: sign, send, read.
CommonApi LoopbackApi(std::string host) {
  return [host](const std::shared_ptr<requests::CommonRequest>& request,
                std::shared_ptr<Signer> signer) -> CommonResult {
    auto response = responses::NewCommonResponse();
    request->TransToZotRequest();
    if (request->GetDomain().empty()) request->SetDomain(host);
    auto& ontology = *request->Ontology;
    if (auto signed_request = auth::Sign(ontology, *signer, "region-east-1"); !signed_request) {
      return {response, base::Fail(signed_request.error())};
    }
    base::HttpRequest http;
    http.method = ontology.GetMethod();
    http.url = ontology.BuildUrl();
    for (const auto& [name, value] : ontology.GetHeaders()) http.headers.push_back({name, value});
    http.body = ontology.GetBodyReader().value_or("");
    auto reply = base::DefaultTransport().Do(http);
    if (!reply) return {response, base::Fail(reply.error())};
    return {response,
            responses::Unmarshal(*response, std::move(*reply), ontology.GetAcceptFormat())};
  };
}

std::string Iso(base::SystemTime t) { return utils::FormatISO8601(t); }

class RefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RefreshSettings settings;
    settings.metadata_base_url = cloud.base_url();
    settings.sts_host = cloud.host();
    settings.sts_scheme = "HTTP";
    SetRefreshSettings(settings);
    cloud.AddAccessKey("long-term", "long-secret");
  }
  void TearDown() override { SetRefreshSettings({}); }

  // Metadata replies handing out key <n>, valid for `lifetime` from the fake clock's now.
  void ServeRole(std::chrono::seconds lifetime) {
    cloud.OnMetadata("role", [this, lifetime](const Received&) {
      int n = ++issued;
      cloud.AddAccessKey("STS.k" + std::to_string(n), "s" + std::to_string(n),
                         "t" + std::to_string(n));
      return Reply{200, nlohmann::json{{"Code", "Success"},
                                       {"AccessKeyId", "STS.k" + std::to_string(n)},
                                       {"AccessKeySecret", "s" + std::to_string(n)},
                                       {"SecurityToken", "t" + std::to_string(n)},
                                       {"Expiration", Iso(clock.Now() + lifetime)}}
                            .dump()};
    });
  }

  void ServeAssumeRole() {
    cloud.OnRpc("AssumeRole", [this](const Received&) {
      int n = ++issued;
      cloud.AddAccessKey("STS.a" + std::to_string(n), "as" + std::to_string(n),
                         "at" + std::to_string(n));
      return Reply{200, nlohmann::json{{"Credentials",
                                        {{"AccessKeyId", "STS.a" + std::to_string(n)},
                                         {"AccessKeySecret", "as" + std::to_string(n)},
                                         {"SecurityToken", "at" + std::to_string(n)}}}}
                            .dump()};
    });
  }

  std::shared_ptr<KudRoleArnSigner> RoleArn(int64_t duration, std::string session_name = "s") {
    auto signer = NewKudRoleArnSigner(
        credentials::NewKudRoleArnCredential("long-term", "long-secret", "arn:role/x",
                                             std::move(session_name), duration),
        LoopbackApi(cloud.host()));
    EXPECT_TRUE(signer);
    return signer.value_or(nullptr);
  }

  base::FakeClock clock;
  base::ScopedClock use_clock{clock};
  fakes::cloud::FakeCloud cloud;
  int issued = 0;
};

TEST_F(RefreshTest, RoleKeyHeldUntilTheRefreshPoint) {
  ServeRole(3600s);
  auto signer = NewRyxKudRoleSigner(credentials::NewRyxKudRoleCredential("role"), nullptr);
  EXPECT_EQ(*signer->GetAccessKeyId(), "STS.k1");
  EXPECT_EQ(signer->updater().credentialExpiration, 3600);
  clock.Advance(3419s);
  EXPECT_EQ(*signer->GetAccessKeyId(), "STS.k1");
  EXPECT_EQ(signer->GetExtraParam()->at("SecurityToken"), "t1");
  clock.Advance(1s);
  EXPECT_EQ(*signer->GetAccessKeyId(), "STS.k2");
  EXPECT_EQ(issued, 2);
}

TEST_F(RefreshTest, RoleLifetimeComesFromEachReply) {
  ServeRole(600s);
  auto signer = NewRyxKudRoleSigner(credentials::NewRyxKudRoleCredential("role"), nullptr);
  EXPECT_EQ(*signer->GetAccessKeyId(), "STS.k1");
  clock.Advance(569s);
  EXPECT_EQ(*signer->GetAccessKeyId(), "STS.k1");
  clock.Advance(1s);
  EXPECT_EQ(*signer->GetAccessKeyId(), "STS.k2");
}

// A due key is fetched before the token is read, so a ROA request carries the
// token of the session whose secret signs it; the fake refuses any mix.
TEST_F(RefreshTest, RoaRequestNeverMixesSessions) {
  ServeRole(3600s);
  cloud.OnRoa("GET", "/clusters/c1", [](const Received&) { return Reply{200, "{}"}; });
  auto signer = NewRyxKudRoleSigner(credentials::NewRyxKudRoleCredential("role"), nullptr);
  for (auto step : {0s, 3420s}) {
    clock.Advance(step);
    requests::RoaRequest request;
    request.InitWithApiInfo("VQK", "2015-12-15", "DescribeClusterDetail", "/clusters/[ClusterId]",
                            "", "");
    request.addPathParam("ClusterId", "c1");
    ASSERT_TRUE(auth::Sign(request, *signer, "r"));
    base::HttpRequest http;
    http.url = cloud.base_url() + request.buildPath();
    for (const auto& [name, value] : request.GetHeaders()) http.headers.push_back({name, value});
    auto reply = base::DefaultTransport().Do(http);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200) << reply->body;
  }
  EXPECT_EQ(issued, 2);
  EXPECT_TRUE(cloud.refusals().empty());
}

TEST_F(RefreshTest, RoleReplyErrors) {
  struct Case {
    int status;
    std::string body;
    std::string want;
  };
  const Case cases[] = {
      {200, R"({"Code":"Failed"})", "refresh Ryx sts token err, Code is not Success"},
      {200, R"({"AccessKeyId":"x"})", "refresh Ryx sts token err, Code is not Success"},
      {201, "created", "refresh Ryx sts token err, httpStatus: 201, message = created"},
      {200, R"({"Code":"Success","AccessKeyId":1})",
       "refresh Ryx sts token err, AccessKeyId is not a string"},
      // A reply without a key leaves no session: signing refuses instead of going out unsigned.
      {200, R"({"Code":"Success","AccessKeyId":"a","AccessKeySecret":"b","SecurityToken":"c"})",
       "refresh Ryx sts token err, no session credential: the reply held no temporary key"},
      {404, "Not Found",
       "SDK.ServerError\nErrorCode: \nRecommend: \nRequestId: \nMessage: Not Found"},
  };
  for (const Case& c : cases) {
    cloud.OnMetadata("role", [&c](const Received&) { return Reply{c.status, c.body}; });
    auto signer = NewRyxKudRoleSigner(credentials::NewRyxKudRoleCredential("role"), nullptr);
    auto id = signer->GetAccessKeyId();
    ASSERT_FALSE(id) << c.body;
    EXPECT_EQ(id.error().message(), c.want);
    EXPECT_FALSE(signer->Sign("x", "&"));
  }
  cloud.OnMetadata("role", [](const Received&) { return Reply{200, "not json"}; });
  auto id =
      NewRyxKudRoleSigner(credentials::NewRyxKudRoleCredential("role"), nullptr)->GetAccessKeyId();
  ASSERT_FALSE(id);
  EXPECT_TRUE(
      id.error().message().starts_with("refresh Ryx sts token err, json decoding failed: "));
}

TEST_F(RefreshTest, RoleMetadataUnreachable) {
  RefreshSettings settings = GetRefreshSettings();
  settings.metadata_base_url = "http://127.0.0.1:1";
  SetRefreshSettings(settings);
  auto id =
      NewRyxKudRoleSigner(credentials::NewRyxKudRoleCredential("role"), nullptr)->GetAccessKeyId();
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().message().starts_with("refresh Ryx sts token err: "));
}

TEST_F(RefreshTest, AssumedRoleHeldUntilTheRefreshPoint) {
  ServeAssumeRole();
  auto signer = RoleArn(3600);
  // The first use of either operation fetches.
  EXPECT_EQ(signer->GetExtraParam()->at("SecurityToken"), "at1");
  EXPECT_EQ(*signer->GetAccessKeyId(), "STS.a1");
  clock.Advance(3419s);
  EXPECT_EQ(*signer->GetAccessKeyId(), "STS.a1");
  clock.Advance(1s);
  EXPECT_EQ(*signer->GetAccessKeyId(), "STS.a2");
  auto sent = cloud.received();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].params.at("RoleArn"), "arn:role/x");
  EXPECT_EQ(sent[0].params.at("RoleSessionName"), "s");
  EXPECT_EQ(sent[0].params.at("DurationSeconds"), "3600");
  EXPECT_EQ(sent[0].access_key_id, "long-term");
  EXPECT_FALSE(sent[0].params.contains("Policy"));
}

TEST_F(RefreshTest, SessionDurationBounds) {
  ServeAssumeRole();
  cloud.AddPublicKey("pk", fakes::cloud::GenerateRsaKeyPair().public_key_pem);
  struct Case {
    int64_t duration;
    bool accepted;
    int64_t lifetime;
  };
  for (const Case& c : {Case{899, false, 899}, Case{900, true, 900}, Case{3600, true, 3600},
                        Case{3601, false, 3601}, Case{0, true, 3600}, Case{-5, true, 3600}}) {
    auto role = NewKudRoleArnSigner(
        credentials::NewKudRoleArnCredential("long-term", "long-secret", "arn", "s", c.duration),
        LoopbackApi(cloud.host()));
    auto pair = NewSignerKeyPair(credentials::NewRsaKeyPairCredential("key", "pk", c.duration),
                                 LoopbackApi(cloud.host()));
    EXPECT_EQ(role.has_value(), c.accepted) << c.duration;
    EXPECT_EQ(pair.has_value(), c.accepted) << c.duration;
    if (c.accepted) {
      ASSERT_NE(*role, nullptr);
      ASSERT_NE(*pair, nullptr);
      EXPECT_EQ((*role)->updater().credentialExpiration, c.lifetime) << c.duration;
      EXPECT_EQ((*pair)->updater().credentialExpiration, c.lifetime) << c.duration;
    } else {
      EXPECT_EQ(role.error().message(),
                "[SDK.InvalidParam] Assume Role session duration should be in the range of 15min "
                "- 1Hr");
      EXPECT_EQ(pair.error().message(),
                "[SDK.InvalidParam] Key Pair session duration should be in the range of 15min - "
                "1Hr");
    }
  }
  ASSERT_TRUE(RoleArn(0)->GetAccessKeyId());
  EXPECT_EQ(cloud.received().back().params.at("DurationSeconds"), "3600");
}

TEST_F(RefreshTest, DefaultSessionNameAndPolicy) {
  ServeAssumeRole();
  auto made = NewKudRoleArnSigner(
      credentials::NewKudRoleArnCredential("long-term", "long-secret", "arn", "", 900, "{\"p\":1}"),
      LoopbackApi(cloud.host()));
  ASSERT_TRUE(made);
  auto signer = *made;
  ASSERT_TRUE(signer->GetAccessKeyId());
  const std::string expected_name = "corvanacloud-sdk-cpp-1700000000000000";
  EXPECT_EQ(signer->roleSessionName(), expected_name);
  EXPECT_EQ(cloud.received().back().params.at("RoleSessionName"), expected_name);
  EXPECT_EQ(cloud.received().back().params.at("Policy"), "{\"p\":1}");
}

TEST_F(RefreshTest, TokenServiceErrors) {
  struct Case {
    int status;
    std::string body;
    std::string want;
  };
  const Case cases[] = {
      {201, R"({"Credentials":{}})",
       "SDK.ServerError\nErrorCode: \nRecommend: refresh session token failed\nRequestId: "
       "\nMessage: {\"Credentials\":{}}"},
      {403, R"({"Code":"NoPermission","Message":"denied","RequestId":"r1"})",
       "SDK.ServerError\nErrorCode: NoPermission\nRecommend: \nRequestId: r1\nMessage: denied"},
      {200, R"({"Credentials":{"AccessKeyId":"a","AccessKeySecret":"b"}})",
       "refresh RoleArn sts token err, no session credential: the reply held no temporary key"},
      {200, R"({"Credentials":{"AccessKeyId":"a","AccessKeySecret":"b","SecurityToken":5}})",
       "refresh RoleArn sts token err, SecurityToken is not a string"},
  };
  for (const Case& c : cases) {
    cloud.OnRpc("AssumeRole", [&c](const Received&) { return Reply{c.status, c.body}; });
    auto id = RoleArn(900)->GetAccessKeyId();
    ASSERT_FALSE(id) << c.body;
    EXPECT_EQ(id.error().message(), c.want);
  }
  cloud.OnRpc("AssumeRole", [](const Received&) { return Reply{200, "<xml/>"}; });
  auto id = RoleArn(900)->GetAccessKeyId();
  ASSERT_FALSE(id);
  EXPECT_TRUE(
      id.error().message().starts_with("refresh RoleArn sts token err, json decoding failed: "));
}

TEST_F(RefreshTest, KeyPairSessionSignedWithTheKeyPair) {
  fakes::cloud::RsaKeyPair pair = fakes::cloud::GenerateRsaKeyPair();
  cloud.AddPublicKey("pk", pair.public_key_pem);
  cloud.OnRpc("GenerateSessionAccessKey", [this](const Received&) {
    int n = ++issued;
    return Reply{200, nlohmann::json{{"SessionAccessKey",
                                      {{"SessionAccessKeyId", "TMP.k" + std::to_string(n)},
                                       {"SessionAccessKeySecret", "x"}}}}
                          .dump()};
  });
  auto made =
      NewSignerKeyPair(credentials::NewRsaKeyPairCredential(pair.private_key_base64, "pk", 1200),
                       LoopbackApi("unused"));
  ASSERT_TRUE(made);
  auto signer = *made;
  EXPECT_EQ(*signer->GetAccessKeyId(), "TMP.k1");
  EXPECT_TRUE(signer->GetExtraParam()->empty());
  clock.Advance(1139s);
  EXPECT_EQ(*signer->GetAccessKeyId(), "TMP.k1");
  clock.Advance(1s);
  EXPECT_EQ(*signer->GetAccessKeyId(), "TMP.k2");
  auto sent = cloud.received();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].params.at("SignatureMethod"), "SHA256withRSA");
  EXPECT_EQ(sent[0].params.at("PublicKeyId"), "pk");
  EXPECT_EQ(sent[0].params.at("DurationSeconds"), "1200");
  EXPECT_TRUE(cloud.refusals().empty());

  cloud.OnRpc("GenerateSessionAccessKey", [](const Received&) { return Reply{200, "{}"}; });
  auto empty =
      NewSignerKeyPair(credentials::NewRsaKeyPairCredential(pair.private_key_base64, "pk", 900),
                       LoopbackApi("unused"));
  ASSERT_TRUE(empty);
  auto id = (*empty)->GetAccessKeyId();
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message(),
            "refresh KeyPair err, no session credential: the reply held no temporary key");
}

TEST_F(RefreshTest, FactoryBuildsTheRefreshingSigners) {
  auto api = LoopbackApi(cloud.host());
  auto role = auth::NewSignerWithCredential(credentials::NewRyxKudRoleCredential("r"), api);
  ASSERT_TRUE(role);
  EXPECT_NE(dynamic_cast<RyxKudRoleSigner*>(role->get()), nullptr);
  auto arn = auth::NewSignerWithCredential(
      credentials::NewKudRoleArnCredential("a", "b", "arn", "s", 100), api);
  ASSERT_FALSE(arn);
  EXPECT_TRUE(arn.error().message().starts_with("[SDK.InvalidParam] Assume Role"));
  auto pair = auth::NewSignerWithCredential(credentials::NewRsaKeyPairCredential("k", "p", 0), api);
  ASSERT_TRUE(pair);
  EXPECT_NE(dynamic_cast<SignerKeyPair*>(pair->get()), nullptr);
}

}  // namespace
}  // namespace cloudsdk::signers
