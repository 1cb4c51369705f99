/*
 * Checks query-style signing against one literal canonical text and, elsewhere, against a text and
 * HMAC rebuilt with the helpers of the cloud fake. Sign puts the common parameters and then the
 * Signature into the request's query, so the tests read the query back and derive the expected
 * signature from it. Clock and random source are fixed, which makes the timestamp a constant and
 * lets Nonces replay the nonces from the same seed. The request belongs to the fixture, so
 * repeated signings within one test build on what the earlier ones left.
 */
#include "cloudsdk/sdk/auth/signers/rpc/rpc_signature.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/random.h"
#include "cloudsdk/sdk/auth/auth.h"
#include "cloudsdk/sdk/requests/rpc_request.h"
#include "cloudsdk/sdk/utils/uuid.h"
#include "fakes/cloud/signature.h"

namespace cloudsdk::auth {
namespace {

using fakes::cloud::HmacSha1Base64;
using fakes::cloud::Params;
using fakes::cloud::RpcStringToSign;

// Behaves like an access key signer until its key id is asked for, so a test can see how far Sign
// gets before that point.
class FailingSigner : public signers::AccessKeySigner {
 public:
  FailingSigner() : AccessKeySigner(credentials::NewAccessKeyCredential("id", "secret")) {}
  base::Result<std::string> GetAccessKeyId() override {
    return base::Fail(base::ErrorKind::kUnknown, "no key");
  }
};

class RpcSignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    request_.InitWithApiInfo("Vpc", "2016-04-28", "DescribeVpcs", "Vpc", "openAPI");
  }

  // Returns a copy, so a test can erase or override entries to form the expected text without
  // touching the request.
  Params Query() {
    return Params(request_.GetQueryParams().begin(), request_.GetQueryParams().end());
  }

  // The nonces that signings made under the same seed carry, in order.
  static std::vector<std::string> Nonces(int count) {
    // A separate generator with the fixture's seed stands in while this function runs. It leaves
    // random_ where it was, so expected nonces can be computed before or after the signings.
    base::FakeRandom same(kSeed);
    base::ScopedRandom use(same);
    std::vector<std::string> nonces;
    for (int i = 0; i < count; ++i) nonces.push_back(*utils::GetUUID());
    return nonces;
  }

  static constexpr std::uint64_t kSeed = 11;
  // 2024-03-05 07:08:09 UTC.
  base::FakeClock clock_{base::SystemTime(std::chrono::seconds(1709622489))};
  base::ScopedClock use_clock_{clock_};
  base::FakeRandom random_{kSeed};
  base::ScopedRandom use_random_{random_};
  requests::RpcRequest request_;
  std::shared_ptr<signers::Signer> access_key_ =
      signers::NewAccessKeySigner(credentials::NewAccessKeyCredential("id", "secret"));
};

// Names and values are percent-encoded, then the joined query is encoded again: a space becomes
// %20 and then %2520, "*" becomes %252A, and "~" stays. Pairs are sorted, so Name moves ahead of
// Version.
TEST_F(RpcSignatureTest, WorkedCanonicalText) {
  request_.GetQueryParams() = {{"Action", "DescribeVpcs"},
                               {"Format", "JSON"},
                               {"Version", "2016-04-28"},
                               {"Name", "a b*c~"}};
  EXPECT_EQ(buildRpcStringToSign(request_),
            "POST&%2F&Action%3DDescribeVpcs%26Format%3DJSON%26Name%3Da%2520b%252Ac~%26Version%"
            "3D2016-04-28");
}

TEST_F(RpcSignatureTest, SignsEveryCommonParameter) {
  ASSERT_TRUE(Sign(request_, *access_key_, "region-east-1"));
  Params want = {{"AccessKeyId", "id"},
                 {"Action", "DescribeVpcs"},
                 {"Format", "JSON"},
                 {"RegionId", "region-east-1"},
                 {"SignatureMethod", "HMAC-SHA1"},
                 {"SignatureNonce", Nonces(1)[0]},
                 {"SignatureType", ""},
                 {"SignatureVersion", "1.0"},
                 {"Timestamp", "2024-03-05T07:08:09Z"},
                 {"Version", "2016-04-28"}};
  std::string string_to_sign = RpcStringToSign("POST", want);
  // An empty SignatureType still takes part in the text, as a name with "=" and nothing after it.
  EXPECT_NE(string_to_sign.find("SignatureType%3D%26"), std::string::npos);
  EXPECT_EQ(request_.GetStringToSign(), string_to_sign);
  // The HMAC key is the secret followed by "&". The signature joins the expected query only now
  // because it isn't part of the text it signs.
  want["Signature"] = HmacSha1Base64("secret&", string_to_sign);
  EXPECT_EQ(Query(), want);
  EXPECT_EQ(request_.GetHeaders().at("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request_.GetContent(), "");
}

// Presence decides, not content: the region argument fills in only a missing RegionId, so an empty
// one stays empty.
TEST_F(RpcSignatureTest, ExistingRegionKeptEvenEmpty) {
  for (const char* region : {"region-west-1", ""}) {
    request_.GetQueryParams()["RegionId"] = region;
    ASSERT_TRUE(Sign(request_, *access_key_, "region-east-1"));
    EXPECT_EQ(request_.GetQueryParams().at("RegionId"), region);
  }
}

// When query and form share a name, the text takes the form's value while the query that is sent
// keeps its own. The body is form-encoded, so its space becomes "+" and "*" becomes %2A.
TEST_F(RpcSignatureTest, FormWinsInTheTextAndIsTheBody) {
  request_.GetQueryParams()["Name"] = "query";
  request_.GetFormParams() = {{"Name", "form value"}, {"B", "*"}};
  ASSERT_TRUE(Sign(request_, *access_key_, "r"));
  Params signed_params = Query();
  signed_params.erase("Signature");
  signed_params["Name"] = "form value";
  signed_params["B"] = "*";
  std::string string_to_sign = RpcStringToSign("POST", signed_params);
  EXPECT_EQ(request_.GetStringToSign(), string_to_sign);
  EXPECT_EQ(request_.GetQueryParams().at("Signature"), HmacSha1Base64("secret&", string_to_sign));
  EXPECT_EQ(request_.GetQueryParams().at("Name"), "query");
  EXPECT_EQ(request_.GetContent(), "B=%2A&Name=form+value");
}

TEST_F(RpcSignatureTest, SecondSigningIsFreshAndSkipsTheOldSignature) {
  ASSERT_TRUE(Sign(request_, *access_key_, "r"));
  std::string first = request_.GetQueryParams().at("Signature");
  ASSERT_TRUE(Sign(request_, *access_key_, "r"));
  std::string second = request_.GetQueryParams().at("Signature");
  // The clock stands still between the two signings, so the new nonce alone makes the signatures
  // differ.
  EXPECT_NE(first, second);
  EXPECT_EQ(request_.GetQueryParams().at("SignatureNonce"), Nonces(2)[1]);
  EXPECT_NE(Nonces(2)[0], Nonces(2)[1]);
  // The "%3D" directly after the name limits the search to Signature itself; SignatureMethod and
  // its siblings don't match.
  EXPECT_EQ(request_.GetStringToSign().find("Signature%3D"), std::string::npos);
  Params signed_params = Query();
  EXPECT_EQ(second, HmacSha1Base64("secret&", RpcStringToSign("POST", signed_params)));
}

// Here the token is a query parameter under its own name, where path-style signing turns it into a
// header.
TEST_F(RpcSignatureTest, SecurityTokenIsSentAndSigned) {
  auto sts = signers::NewStsTokenSigner(credentials::NewStsTokenCredential("id", "secret", "tok"));
  ASSERT_TRUE(Sign(request_, *sts, "r"));
  EXPECT_EQ(request_.GetQueryParams().at("SecurityToken"), "tok");
  EXPECT_NE(request_.GetStringToSign().find("SecurityToken%3Dtok"), std::string::npos);
}

// Runs the failure on a signed request and on a fresh one. AccessKeyId is emptied in both, while a
// signature from before stays in place, so callers have to go by the result and not by the
// presence of a Signature.
TEST_F(RpcSignatureTest, KeyFailureStopsBeforeRegionAndSignature) {
  ASSERT_TRUE(Sign(request_, *access_key_, "r"));
  std::string old_signature = request_.GetQueryParams().at("Signature");
  requests::RpcRequest fresh;
  fresh.InitWithApiInfo("Vpc", "2016-04-28", "DescribeVpcs", "Vpc", "openAPI");
  FailingSigner failing;
  for (requests::RpcRequest* request : {&request_, &fresh}) {
    auto signed_request = Sign(*request, failing, "r");
    ASSERT_FALSE(signed_request);
    EXPECT_EQ(signed_request.error().message(), "no key");
    EXPECT_EQ(request->GetQueryParams().at("AccessKeyId"), "");
  }
  EXPECT_EQ(request_.GetQueryParams().at("Signature"), old_signature);
  EXPECT_FALSE(fresh.GetQueryParams().contains("RegionId"));
  EXPECT_FALSE(fresh.GetQueryParams().contains("Signature"));
  EXPECT_FALSE(fresh.GetHeaders().contains("Content-Type"));
}

// The RSA signature is verified with the public key over the request's own text, since the HMAC
// helper doesn't apply to it. The id given with the private key is sent as AccessKeyId.
TEST_F(RpcSignatureTest, KeyPairSignerSignsWithRsa) {
  fakes::cloud::RsaKeyPair pair = fakes::cloud::GenerateRsaKeyPair();
  auto v2 = signers::NewSignerV2(
      credentials::NewRsaKeyPairCredential(pair.private_key_base64, "pk", 900));
  ASSERT_TRUE(Sign(request_, *v2, "r"));
  EXPECT_EQ(request_.GetQueryParams().at("SignatureMethod"), "SHA256withRSA");
  EXPECT_EQ(request_.GetQueryParams().at("SignatureType"), "PRIVATEKEY");
  EXPECT_EQ(request_.GetQueryParams().at("AccessKeyId"), "pk");
  EXPECT_TRUE(fakes::cloud::VerifyRsaSha256(pair.public_key_pem, request_.GetStringToSign(),
                                            request_.GetQueryParams().at("Signature")));
}

}  // namespace
}  // namespace cloudsdk::auth
