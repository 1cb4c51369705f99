#include <gtest/gtest.h>
#include <httplib.h>

#include <set>
#include <sstream>

#include "base/console.h"
#include "cloudsdk/sdk/endpoints/resolver.h"
#include "cloudsdk/sdk/errors/errors.h"
#include "cloudsdk/sdk/utils/debug.h"
#include "fakes/loopback/loopback.h"
#include "fixture.h"

namespace cloudsdk::sdk {
namespace {

using fakes::loopback::Loopback;
using fakes::loopback::RawServer;
using namespace std::chrono_literals;

const errors::ServerError* ServerErrorOf(const base::Result<void>& err) {
  return err ? nullptr : err.error().detail<errors::ServerError>();
}

TEST_F(SendTest, ServerErrorsAreRetriedWithAFreshSignatureEachTime) {
  Script("/api/probe", 503, R"({"Code":"Busy","Message":"later"})", -1);
  CommonResult result = client_->ProcessCommonRequest(Request("/api/probe"));
  EXPECT_EQ(attempts_, 4);
  EXPECT_TRUE(clock_.sleeps().empty());  // attempts follow each other at once
  const errors::ServerError* server_error = ServerErrorOf(result.err);
  ASSERT_NE(server_error, nullptr) << (result.err ? "" : result.err.error().message());
  EXPECT_EQ(server_error->HttpStatus(), 503);
  EXPECT_EQ(server_error->ErrorCode(), "Busy");
  EXPECT_EQ(result.response->GetHttpStatus(), 503);

  std::vector<fakes::platform::RecordedRequest> seen = server_.requests();
  ASSERT_EQ(seen.size(), 4u);
  std::set<std::string> dates, signatures;
  for (const auto& request : seen) {
    EXPECT_EQ(request.rejected, "") << "signature refused";
    dates.insert(request.HeaderValue("Date"));
    signatures.insert(request.HeaderValue("Authorization"));
  }
  EXPECT_EQ(dates.size(), 4u);
  EXPECT_EQ(signatures.size(), 4u);
}

TEST_F(SendTest, ClientErrorsAndSuccessAreOneAttempt) {
  Script("/api/missing", 404, R"({"Code":"NF"})");
  Script("/api/fine", 200, R"({"ok":true})");

  CommonResult missing = client_->ProcessCommonRequest(Request("/api/missing"));
  EXPECT_EQ(attempts_, 1);
  const errors::ServerError* not_found = ServerErrorOf(missing.err);
  ASSERT_NE(not_found, nullptr);
  EXPECT_EQ(not_found->HttpStatus(), 404);

  CommonResult fine = client_->ProcessCommonRequest(Request("/api/fine"));
  EXPECT_EQ(attempts_, 2);
  ASSERT_TRUE(fine.err) << fine.err.error().message();
  EXPECT_EQ(fine.response->GetHttpContentString(), R"({"ok":true})");
  EXPECT_EQ(fine.response->GetHttpStatus(), 200);
}

TEST_F(SendTest, WithoutAutoRetryOneAttemptAndTransportErrorsUnwrapped) {
  client_->GetConfig()->WithAutoRetry(false);
  Script("/api/probe", 500, "{}", -1);
  CommonResult failed = client_->ProcessCommonRequest(Request("/api/probe"));
  EXPECT_EQ(attempts_, 1);
  const errors::ServerError* server_error = ServerErrorOf(failed.err);
  ASSERT_NE(server_error, nullptr);
  EXPECT_EQ(server_error->HttpStatus(), 500);

  RawServer refusing(RawServer::kRefuse);
  CommonResult refused =
      client_->ProcessCommonRequest(Request("/api/probe", "GET", refusing.endpoint()));
  EXPECT_EQ(attempts_, 2);
  ASSERT_FALSE(refused.err);
  EXPECT_EQ(refused.err.error().kind(), base::ErrorKind::kConnect);
}

TEST_F(SendTest, NegativeMaxRetryTimeMakesNoAttempt) {
  for (bool auto_retry : {true, false}) {
    client_->GetConfig()->WithAutoRetry(auto_retry).WithMaxRetryTime(-1);
    CommonResult result = client_->ProcessCommonRequest(Request("/api/probe"));
    ASSERT_FALSE(result.err);
    EXPECT_EQ(result.err.error().message(),
              "[SDK.ClientError] MaxRetryTime is negative, no attempt was made");
  }
  EXPECT_EQ(attempts_, 0);
}

TEST_F(SendTest, TransportFailureOnTheLastAttemptIsTimeoutErrorWithAdvice) {
  RawServer refusing(RawServer::kRefuse);
  RawServer stalling(RawServer::kStall);
  struct Case {
    std::string name;
    int max_retry;
    std::string endpoint;
    std::string want;
  };
  const Case cases[] = {
      {"refused once", 0, refusing.endpoint(),
       "[SDK.TimeoutError] The request timed out 1 times(1 for retry), perhaps we should have the "
       "threshold raised a little? Connect timeout. Please set a valid ConnectTimeout.\ncaused "
       "by:\n"},
      {"refused four times", 3, refusing.endpoint(),
       "[SDK.TimeoutError] The request timed out 4 times(4 for retry), perhaps we should have the "
       "threshold raised a little? Connect timeout. Please set a valid ConnectTimeout.\ncaused "
       "by:\n"},
      {"stalled", 0, stalling.endpoint(),
       "[SDK.TimeoutError] The request timed out 1 times(1 for retry), perhaps we should have the "
       "threshold raised a little? Read timeout. Please set a valid ReadTimeout.\ncaused by:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attempts_ = 0;
    client_->GetConfig()->WithMaxRetryTime(c.max_retry);
    auto request = Request("/api/probe", "GET", c.endpoint);
    request->SetReadTimeout(50ms);
    CommonResult result = client_->ProcessCommonRequest(request);
    EXPECT_EQ(attempts_, c.max_retry + 1);
    ASSERT_FALSE(result.err);
    EXPECT_EQ(result.err.error().kind(), base::ErrorKind::kClient);
    EXPECT_TRUE(result.err.error().message().starts_with(c.want)) << result.err.error().message();
    const auto* client_error = result.err.error().detail<errors::ClientError>();
    ASSERT_NE(client_error, nullptr);
    ASSERT_NE(client_error->OriginError(), nullptr);
    EXPECT_TRUE(result.err.error().message().ends_with(client_error->OriginError()->message()));
  }
}

TEST_F(SendTest, UnknownAuthorityIsNotRetriedOtherCertificateFaultsAre) {
  Failure(base::ErrorKind::kTls, "x509: certificate signed by unknown authority");
  CommonResult unknown = client_->ProcessCommonRequest(Request("/api/probe"));
  EXPECT_EQ(attempts_, 1);
  ASSERT_FALSE(unknown.err);
  EXPECT_EQ(unknown.err.error().kind(), base::ErrorKind::kTls);
  EXPECT_EQ(unknown.err.error().message(), "x509: certificate signed by unknown authority");

  attempts_ = 0;
  for (int i = 0; i < 4; ++i) Failure(base::ErrorKind::kNetwork, "x509: certificate has expired");
  CommonResult expired = client_->ProcessCommonRequest(Request("/api/probe"));
  EXPECT_EQ(attempts_, 4);
  ASSERT_FALSE(expired.err);
  EXPECT_NE(expired.err.error().message().find("[SDK.TimeoutError]"), std::string::npos);
}

TEST_F(SendTest, HeadersGoOutAsStoredWithEmptyContentType) {
  RawServer capture(RawServer::kAnswer);
  client_->AppendUserAgent("Core", "9");
  client_->AppendUserAgent("tool", "1");
  client_->AppendUserAgent("tool", "2");
  auto request = Request("/api/probe", "POST", capture.endpoint());
  request->GetHeaders()["x-zot-Custom-Case"] = "v";
  request->GetHeaders()["Content-Type"] = "";
  request->SetContent("{}");
  CommonResult result = client_->ProcessCommonRequest(request);
  ASSERT_TRUE(result.err) << result.err.error().message();
  std::string head = capture.head();
  EXPECT_TRUE(head.starts_with("POST /api/probe HTTP/1.1\r\n")) << head;
  EXPECT_NE(head.find("\r\nx-zot-Custom-Case: v\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nContent-Type:\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nx-sdk-core-version: 0.0.1\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nUser-Agent: " + DefaultUserAgent + " tool/2\r\n"), std::string::npos)
      << head;
  EXPECT_EQ(head.find("\r\nExpect:"), std::string::npos) << head;
}

TEST_F(SendTest, HostHeaderChangesTheNameSentNotTheAddress) {
  Script("/api/probe", 200);
  auto request = Request("/api/probe");
  request->GetHeaders()["Host"] = "api.example.test";
  CommonResult result = client_->ProcessCommonRequest(request);
  ASSERT_TRUE(result.err) << result.err.error().message();
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].HeaderValue("Host"), "api.example.test");
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_TRUE(sent_[0].url.starts_with("http://" + server_.endpoint() + "/")) << sent_[0].url;
}

TEST_F(SendTest, ProxyIsDecidedPerRequest) {
  httplib::Server proxy;
  std::vector<std::pair<std::string, std::string>> via_proxy;  // target, Proxy-Authorization
  proxy.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    via_proxy.emplace_back(req.target, req.get_header_value("Proxy-Authorization"));
    res.set_content("{}", "application/json");
  });
  Loopback proxy_server(proxy);
  client_->SetHttpProxy("http://user:pa%40ss@" + proxy_server.endpoint());
  Script("/api/probe", 200, "{}", -1);

  ASSERT_TRUE(client_->ProcessCommonRequest(Request("/api/probe")).err);
  ASSERT_EQ(via_proxy.size(), 1u);
  EXPECT_EQ(via_proxy[0].first, "http://" + server_.endpoint() + "/api/probe");
  EXPECT_EQ(via_proxy[0].second, "Basic dXNlcjpwYUBzcw==");  // user:pa@ss
  EXPECT_TRUE(server_.requests().empty());

  client_->SetNoProxy("other.example," + server_.endpoint());
  ASSERT_TRUE(client_->ProcessCommonRequest(Request("/api/probe")).err);
  EXPECT_EQ(via_proxy.size(), 1u);
  EXPECT_EQ(server_.requests().size(), 1u);

  client_->SetNoProxy(" " + server_.endpoint());  // an untrimmed entry never matches
  ASSERT_TRUE(client_->ProcessCommonRequest(Request("/api/probe")).err);
  EXPECT_EQ(via_proxy.size(), 2u);
  recorder_.Disconnect();
}

TEST_F(SendTest, BadProxySettingFailsTheSend) {
  client_->SetHttpsProxy("http://proxy:port");
  auto request = Request("/api/probe");
  request->SetScheme("HTTPS");
  CommonResult result = client_->ProcessCommonRequest(request);
  EXPECT_EQ(attempts_, 0);
  ASSERT_FALSE(result.err);
  EXPECT_EQ(result.err.error().message(),
            "parse \"http://proxy:port\": invalid port \":port\" after host");
}

TEST_F(SendTest, DebugTraceShowsTheExchangeWithSecretsMasked) {
  ASSERT_TRUE(client_->InitWithStsToken("cn-shanghai", "id", "secret", "sts-token-value"));
  Script("/api/probe", 200, R"({"AccessKeySecret":"leaked-secret","RequestId":"r"})");
  base::MemoryConsole console;
  utils::Debug saved_debug = utils::SdkDebug();
  env_.Set("DEBUG", "vemo,sdk");
  utils::SdkDebug() = utils::Init("sdk");
  CommonResult result = [&] {
    base::ScopedConsole use(console);
    return client_->ProcessCommonRequest(Request("/api/probe"));
  }();
  utils::SdkDebug() = saved_debug;
  ASSERT_TRUE(result.err) << result.err.error().message();
  std::vector<std::string> lines;
  std::istringstream out(console.out_text());
  for (std::string line; std::getline(out, line);) lines.push_back(line);

  auto has = [&](const std::string& want) {
    return std::find(lines.begin(), lines.end(), want) != lines.end();
  };
  EXPECT_TRUE(has("> GET /api/probe HTTP/1.1"));
  EXPECT_TRUE(has("> Host: " + server_.endpoint()));
  EXPECT_TRUE(has("> x-zot-security-token: ******"));
  EXPECT_TRUE(has("> Authorization: ******"));
  EXPECT_TRUE(has("> x-sdk-core-version: 0.0.1"));
  EXPECT_TRUE(has(">"));
  EXPECT_TRUE(has(" Retry Times: 0."));
  EXPECT_TRUE(has("< HTTP/1.1 200 OK"));
  EXPECT_TRUE(has("<"));
  EXPECT_TRUE(has(R"({"AccessKeySecret":"******","RequestId":"r"})"));
  // The string to sign spans several lines of the trace.
  const std::string& text = console.out_text();
  const size_t signed_text = text.find("stringToSign: GET\n");
  ASSERT_NE(signed_text, std::string::npos) << text;
  EXPECT_NE(text.find("\nx-zot-security-token:******\n", signed_text), std::string::npos);
  EXPECT_EQ(text.find("sts-token-value"), std::string::npos) << text;
  EXPECT_EQ(text.find("leaked-secret"), std::string::npos) << text;
  // The caller still gets the reply as it came.
  EXPECT_NE(result.response->GetHttpContentString().find("leaked-secret"), std::string::npos);
}

TEST_F(SendTest, TimeoutPrecedence) {
  struct Case {
    std::string name;
    Duration request_read, client_read, config_timeout;
    std::string product, api;
    Duration request_connect, client_connect;
    std::chrono::milliseconds want_read, want_connect;
  };
  const Case cases[] = {
      {"defaults", 0s, 0s, 0s, "", "", 0s, 0s, 10000ms, 5000ms},
      {"request wins", 3s, 4s, 6s, "Ryx", "RunInstances", 1s, 2s, 3000ms, 1000ms},
      {"client next", 0s, 4s, 6s, "Ryx", "RunInstances", 0s, 2s, 4000ms, 2000ms},
      {"http client next", 0s, 0s, 6s, "Ryx", "RunInstances", 0s, 0s, 6000ms, 5000ms},
      {"table last", 0s, 0s, 0s, "Ryx", "RunInstances", 0s, 0s, 86000ms, 5000ms},
      {"table api is exact", 0s, 0s, 0s, "Ryx", "runinstances", 0s, 0s, 10000ms, 5000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    std::unique_ptr<Client> client = NewClient();
    client->GetConfig()->WithTimeout(c.config_timeout);
    ASSERT_TRUE(client->InitWithAccessKey("cn-shanghai", "id", "secret"));  // reads Timeout
    client->SetReadTimeout(c.client_read);
    client->SetConnectTimeout(c.client_connect);
    auto request = Request("/api/probe");
    request->Product = c.product;
    request->ApiName = c.api;
    request->SetReadTimeout(c.request_read);
    request->SetConnectTimeout(c.request_connect);
    Reply(200);
    ASSERT_TRUE(client->ProcessCommonRequest(request).err);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].read_timeout, c.want_read);
    EXPECT_EQ(sent_[0].connect_timeout, c.want_connect);
  }

  // The table's value stays on the client for its later sends.
  sent_.clear();
  std::unique_ptr<Client> client = NewClient();
  auto first = Request("/api/probe");
  first->Product = "Ryx";
  first->ApiName = "RunInstances";
  Reply(200);
  Reply(200);
  ASSERT_TRUE(client->ProcessCommonRequest(first).err);
  ASSERT_TRUE(client->ProcessCommonRequest(Request("/api/other")).err);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1].read_timeout, 86000ms);
}

TEST_F(SendTest, InsecureChoiceRequestOverClient) {
  client_->SetHTTPSInsecure(true);
  Reply(200);
  Reply(200);
  ASSERT_TRUE(client_->ProcessCommonRequest(Request("/api/probe")).err);
  auto strict = Request("/api/probe");
  strict->SetHTTPSInsecure(false);
  ASSERT_TRUE(client_->ProcessCommonRequest(strict).err);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_FALSE(sent_[0].verify_tls);
  EXPECT_TRUE(sent_[1].verify_tls);
}

// The host the endpoint package resolves for a product in the test's region.
std::string Resolved(const std::string& product) {
  base::Result<std::string> host = endpoints::Resolve({.Domain = "",
                                                       .Product = product,
                                                       .RegionId = "cn-shanghai",
                                                       .LocationProduct = "",
                                                       .LocationEndpointType = "",
                                                       .CommonApi = nullptr});
  return host ? *host : "<unresolved>";
}

TEST_F(SendTest, HostChoice) {
  struct Case {
    std::string name, request_domain, client_domain, endpoint_type, network, product;
    std::string want_host;
  };
  const Case cases[] = {
      {"request domain", "req.example", "client.example", "regional", "", "Vpc", "req.example"},
      {"client domain", "", "client.example", "regional", "", "Vpc", "client.example"},
      {"client map", "", "", "regional", "", "Vpc", "client-map.example"},
      {"public network uses map", "", "", "regional", "public", "Vpc", "client-map.example"},
      {"vpc skips map", "", "", "regional", "vpc", "Vpc", "vpc-vpc.cn-shanghai." + CloudApiDomain},
      {"Sts resolves", "", "", "regional", "", "Sts", Resolved("Sts")},
      {"sts is not Sts", "", "", "regional", "", "sts", "client-map.example"},
      {"no rules resolves", "", "", "", "", "Sts", Resolved("Sts")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sent_.clear();
    std::unique_ptr<Client> client = NewClient();
    client->Domain = c.client_domain;
    client->SetEndpointRules({{"cn-shanghai", "client-map.example"}}, c.endpoint_type, c.network);
    auto request = Request("/api/probe");
    request->SetDomain(c.request_domain);
    request->Product = c.product;
    Reply(200);
    CommonResult result = client->ProcessCommonRequest(request);
    ASSERT_TRUE(result.err) << result.err.error().message();
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_TRUE(sent_[0].url.starts_with("http://" + c.want_host + "/")) << sent_[0].url;
  }

  recorder_.scripted.clear();
  int before = attempts_;
  auto request = Request("/api/probe");
  request->SetDomain("");
  request->Product = "NoSuchProduct";
  CommonResult unresolved = client_->ProcessCommonRequest(request);
  ASSERT_FALSE(unresolved.err);
  EXPECT_TRUE(unresolved.err.error().message().starts_with(
      "[SDK.CanNotResolveEndpoint] Can not resolve endpoint(param = {"))
      << unresolved.err.error().message();
  EXPECT_EQ(attempts_, before);
}

TEST_F(SendTest, GivenSignerSignsInsteadOfTheClients) {
  ASSERT_TRUE(client_->InitWithAccessKey("cn-shanghai", "id", "not-the-secret"));
  Script("/api/probe", 200, "{}", -1);
  auto right = signers::NewAccessKeySigner(credentials::NewAccessKeyCredential("id", "secret"));
  CommonResult given = client_->ProcessCommonRequestWithSigner(Request("/api/probe"), right);
  ASSERT_TRUE(given.err) << given.err.error().message();
  CommonResult own = client_->ProcessCommonRequest(Request("/api/probe"));
  ASSERT_FALSE(own.err);
  std::vector<fakes::platform::RecordedRequest> seen = server_.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].rejected, "");
  EXPECT_NE(seen[1].rejected, "");
}

}  // namespace
}  // namespace cloudsdk::sdk
