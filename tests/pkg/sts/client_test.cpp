/*
 * Pins the clock and the random source, so that the timestamp, the nonce and hence the signature
 * of an STS request are constants that can be compared as text. The fixture installs both for each
 * test and builds one client with fixed credentials. Signing is checked on the URL alone, a
 * complete exchange runs against a fake cloud server, and failures come from a canned transport
 * that stands in for the network.
 */
#include "pkg/sts/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/http.h"
#include "base/random.h"
#include "fakes/cloud/server.h"

namespace sts {
namespace {

using namespace std::chrono_literals;

// Zero bytes give the nonce 00000000-0000-4000-8000-000000000000.
class ZeroRandom : public base::Random {
 public:
  // The 4 and the 8 in that nonce are the version and variant bits of a random UUID, set over the
  // zero bytes.
  void Fill(std::span<std::uint8_t> out) override { std::fill(out.begin(), out.end(), 0); }
};

// Answers each request from its public fields and keeps the request for inspection; refuse wins
// over status and body.
class Replies : public base::HttpTransport {
 public:
  base::Result<base::HttpResponse> Do(const base::HttpRequest& request) override {
    // Kept before the refusal is decided, so that the timeouts can be checked for a refused
    // connection too.
    last = request;
    if (refuse) return base::Fail(base::ErrorKind::kConnect, "connection refused");
    base::HttpResponse response;
    response.status = status;
    response.body = body;
    return response;
  }
  bool refuse = false;
  int status = 200;
  std::string body;
  base::HttpRequest last;
};

class StsTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so each scope guard has to follow the clock or random
  // source it refers to.
  base::FakeClock clock{base::SystemTime(
      std::chrono::sys_days(std::chrono::year(2020) / std::chrono::January / 2) + 3h + 4min + 5s)};
  base::ScopedClock use_clock{clock};
  ZeroRandom zero;
  base::ScopedRandom use_random{zero};
  Client client{"testid", "testsecret", "zot:kud::123456:role/r", "vemo"};
};

TEST_F(StsTest, SignedUrlsOfBothActions) {
  struct Case {
    std::string host;
    std::string account;
    std::string prefix;
    std::string action;
    std::string signature;
  };
  const Case cases[] = {
      {"sts.example.com", "123456", "https://sts.example.com?",
       "&Action=AssumeRoleWithServiceIdentity&AssumeRoleFor=123456",
       "JBUxzdgeHWqhS2GizcfiHe0yq4g%3D"},
      {"http://127.0.0.1:1", "", "http://127.0.0.1:1?", "&Action=AssumeRole",
       "lx6iY46EucqWV0JqDdUYM9INWAg%3D"},
  };
  for (const Case& c : cases) {
    base::Result<std::string> url = client.generateSignedURL(c.host, 3600, c.account);
    ASSERT_TRUE(url) << url.error().message();
    // The whole URL is compared, so the order of the parameters counts as well. The 20 bytes of an
    // HMAC-SHA1 make 28 base64 characters ending in one "=", which shows up as %3D.
    EXPECT_EQ(*url, c.prefix +
                        "SignatureVersion=1.0&Format=JSON&Timestamp=2020-01-02T03%3A04%3A05Z"
                        "&RoleArn=zot%3Akud%3A%3A123456%3Arole%2Fr&RoleSessionName=vemo"
                        "&AccessKeyId=testid&SignatureMethod=HMAC-SHA1&Version=2015-04-01" +
                        c.action +
                        "&SignatureNonce=00000000-0000-4000-8000-000000000000"
                        "&DurationSeconds=3600&Signature=" +
                        c.signature);
  }
}

TEST_F(StsTest, EveryValueIsEscaped) {
  client.SessionName = "a&Action=x";
  client.AccessKeyId = "id b";
  base::Result<std::string> url = client.generateSignedURL("h", 60, "1&2");
  ASSERT_TRUE(url);
  // Were the "&" and "=" left as they are, the session name would add a second Action parameter. A
  // space becomes "+", as in form encoding.
  EXPECT_NE(url->find("&RoleSessionName=a%26Action%3Dx&AccessKeyId=id+b&"), std::string::npos);
  EXPECT_NE(url->find("&AssumeRoleFor=1%262&"), std::string::npos);
}

TEST_F(StsTest, TheServiceAcceptsTheWorkedRequest) {
  fakes::cloud::FakeCloud cloud;
  cloud.AddAccessKey("testid", "testsecret");
  cloud.OnRpc("AssumeRoleWithServiceIdentity", [](const fakes::cloud::Received& r) {
    EXPECT_EQ(r.params.at("RoleArn"), "zot:kud::123456:role/r");
    EXPECT_EQ(r.params.at("AssumeRoleFor"), "123456");
    // The keys come in mixed case, such as requestid and accesskeyid, and must still fill
    // RequestId and AccessKeyId.
    return fakes::cloud::Reply{200, R"({"requestid":"req-1",
                 "credentials":{"accesskeyid":"STS.tmp","AccessKeySecret":"tmp-secret",
                                "Expiration":"2020-01-02T13:04:05Z","SecurityToken":"tok"},
                 "AssumedRoleUser":{"Arn":"arn-1","AssumedRoleId":"id-1"}})"};
  });
  base::Result<Response> response = client.AssumeRole(cloud.base_url(), 3600, "123456");
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_TRUE(cloud.refusals().empty());
  EXPECT_EQ(response->RequestId, "req-1");
  EXPECT_EQ(response->Credentials.AccessKeyId, "STS.tmp");
  EXPECT_EQ(response->Credentials.AccessKeySecret, "tmp-secret");
  EXPECT_EQ(response->Credentials.SecurityToken, "tok");
  // The fake clock stands at 03:04:05, so an expiry of 13:04:05 is ten hours later.
  EXPECT_EQ(response->Credentials.Expiration, clock.Now() + 10h);
  EXPECT_EQ(response->AssumedRoleUser.Arn, "arn-1");
  EXPECT_EQ(response->AssumedRoleUser.AssumedRoleId, "id-1");
}

TEST_F(StsTest, FailuresOfTheExchange) {
  struct Case {
    bool refuse;
    int status;
    std::string body;
    base::ErrorKind kind;
    std::string message;
  };
  // An error status gives kService only if its body can be read as JSON: the 403 does, the 500
  // with "oops" ends as a parse error. With status 200, a bad date or a body that is not an object
  // is a parse error too.
  const Case cases[] = {
      {false, 403, R"({"Code":"NoPermission","Message":"denied","RequestId":"r-9","HostId":"h"})",
       base::ErrorKind::kService,
       "zib: service returned error: StatusCode=403, ErrorCode=NoPermission, "
       "ErrorMessage=denied, RequestId=r-9"},
      {false, 500, "oops", base::ErrorKind::kParse,
       "invalid character 'o' looking for beginning of value"},
      {false, 200, R"({"Credentials":{"Expiration":"tomorrow"}})", base::ErrorKind::kParse,
       "parsing time \"tomorrow\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"tomorrow\" as "
       "\"2006\""},
      {false, 200, "[]", base::ErrorKind::kParse, "json: cannot unmarshal array into an object"},
      {false, 200, "true", base::ErrorKind::kParse,
       "json: cannot unmarshal boolean into an object"},
      {true, 0, "", base::ErrorKind::kConnect, "connection refused"},
  };
  for (const Case& c : cases) {
    Replies replies;
    replies.refuse = c.refuse;
    replies.status = c.status;
    replies.body = c.body;
    // Declared after replies, so the transport is uninstalled before the object it points to goes
    // away.
    base::ScopedTransport use(replies);
    base::Result<Response> response = client.AssumeRole("sts.example.com", 3600, "");
    ASSERT_FALSE(response) << c.body;
    EXPECT_EQ(response.error().kind(), c.kind) << c.body;
    EXPECT_EQ(response.error().message(), c.message);
    EXPECT_EQ(replies.last.connect_timeout, 10s);
    EXPECT_EQ(replies.last.read_timeout, 30s);
    EXPECT_TRUE(replies.last.verify_tls);
    if (c.kind == base::ErrorKind::kService) {
      // The typed detail carries what the message leaves out, here the host id and the unparsed
      // body.
      const ServiceError* detail = response.error().detail<ServiceError>();
      ASSERT_NE(detail, nullptr);
      EXPECT_EQ(detail->StatusCode, 403);
      EXPECT_EQ(detail->HostId, "h");
      EXPECT_EQ(detail->RawMessage, c.body);
    }
  }
}

}  // namespace
}  // namespace sts
