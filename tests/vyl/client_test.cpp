/*
 * Covers the path from client settings to a project ready for requests, and the errors that come
 * back. A Client holds endpoint, credentials and timeouts; convert copies them into a LogProject,
 * which derives its base URL and picks an HTTP client. Projects share the default HTTP client
 * until a proxy or a timeout calls for one of their own, so several tests check that the shared
 * one is unchanged. The error tests pin the JSON texts and tell errors apart by identity.
 */
#include "vyl/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "vyl/errors.h"

namespace vyl {
namespace {

using std::chrono::seconds;

// The project name becomes the first label of the host, and an empty name adds no label. Without a
// scheme the URL gets http. Either UsingHTTP or the global switch turns an https endpoint into
// http.
TEST(ClientTest, EndpointGivesTheBaseUrl) {
  struct Case {
    std::string endpoint;
    std::string project;
    bool usingHttp;
    bool force;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"https://vyl.example.com", "p", false, false, "https://p.vyl.example.com"},
      {"http://vyl.example.com", "p", false, false, "http://p.vyl.example.com"},
      {"vyl.example.com", "p", false, false, "http://p.vyl.example.com"},
      {"HTTPS://vyl.example.com", "p", false, false, "http://p.HTTPS://vyl.example.com"},
      {"https://vyl.example.com", "p", true, false, "http://p.vyl.example.com"},
      {"https://vyl.example.com", "p", false, true, "http://p.vyl.example.com"},
      {"https://vyl.example.com", "", false, false, "https://vyl.example.com"},
      {"10.0.0.1:8080", "p", false, false, "http://p.10.0.0.1:8080"},
  };
  for (const Case& c : cases) {
    // This switch holds for the whole process, so each case sets it and the line after the loop
    // resets it for later tests.
    GlobalForceUsingHTTP = c.force;
    LogProject project;
    project.Name = c.project;
    project.Endpoint = c.endpoint;
    project.UsingHTTP = c.usingHttp;
    project.parseEndpoint();
    EXPECT_EQ(project.baseURL, c.want) << c.endpoint;
  }
  GlobalForceUsingHTTP = false;
}

TEST(ClientTest, AddressShapedEndpointsGetAProxiedClientOfTheirOwn) {
  struct Case {
    std::string endpoint;
    base::Duration requestTimeOut;
    bool own;
    std::string proxy;
    base::Duration timeout;
  };
  const std::vector<Case> cases = {
      {"vyl.example.com", base::Duration(0), false, "", seconds(10)},
      {"127.0.0.1:9000", base::Duration(0), true, "http://127.0.0.1:9000", seconds(10)},
      {"https://10.1.2.3", seconds(5), true, "https://10.1.2.3", seconds(5)},
      // The pattern is searched anywhere in the host.
      {"logs-1.2.3.4.example.com", base::Duration(0), true, "http://logs-1.2.3.4.example.com",
       seconds(10)},
      {"vyl.example.com", seconds(5), true, "", seconds(5)},
  };
  for (const Case& c : cases) {
    Client client;
    client.Endpoint = c.endpoint;
    client.RequestTimeOut = c.requestTimeOut;
    auto project = convert(client, "p");
    // Compares pointers: equal means the project uses the shared client.
    EXPECT_EQ(project->httpClient != defaultHttpClient(), c.own) << c.endpoint;
    EXPECT_EQ(project->httpClient->proxy, c.proxy) << c.endpoint;
    EXPECT_EQ(project->httpClient->timeout, c.timeout) << c.endpoint;
    // RetryTimeOut was left at its initial value in every case, so the default applies.
    EXPECT_EQ(project->retryTimeout, defaultRetryTimeout);
  }
  // The cases with five seconds must not have changed the client that other projects share.
  EXPECT_EQ(defaultHttpClient()->timeout, seconds(10));
}

TEST(ClientTest, ConvertCopiesTheClient) {
  // The factory returns the interface; the cast reaches the fields of the concrete Client that the
  // test sets directly.
  auto client = std::dynamic_pointer_cast<Client>(
      CreateNormalInterface("vyl.example.com", "id", "secret", "token"));
  client->UserAgent = "ua";
  client->RetryTimeOut = seconds(3);
  auto project = convert(*client, "p");
  EXPECT_EQ(project->AccessKeyID, "id");
  EXPECT_EQ(project->AccessKeySecret, "secret");
  EXPECT_EQ(project->SecurityToken, "token");
  EXPECT_EQ(project->UserAgent, "ua");
  EXPECT_EQ(project->retryTimeout, seconds(3));
  // New credentials reach projects converted from now on. The existing project keeps "id", since
  // it holds a copy.
  client->ResetAccessKeyToken("id2", "secret2", "");
  EXPECT_EQ(project->AccessKeyID, "id");
  EXPECT_EQ(convert(*client, "p")->AccessKeyID, "id2");
  EXPECT_TRUE(client->Close().has_value());
}

TEST(ClientTest, WithOperationsChangeOnlyTheProject) {
  LogProject project;
  project.httpClient = defaultHttpClient();
  // The project starts on the shared client, so setting a request timeout has to give it a client
  // of its own first.
  project.WithToken("t").WithRetryTimeout(seconds(7)).WithRequestTimeout(seconds(2));
  EXPECT_EQ(project.SecurityToken, "t");
  EXPECT_EQ(project.retryTimeout, seconds(7));
  EXPECT_EQ(project.httpClient->timeout, seconds(2));
  auto own = project.httpClient;
  project.WithRequestTimeout(seconds(4));
  // A second change finds a client already owned and updates it in place, so the pointer stays the
  // same.
  EXPECT_EQ(project.httpClient, own);
  EXPECT_EQ(own->timeout, seconds(4));
  EXPECT_EQ(defaultHttpClient()->timeout, seconds(10));
}

// The name is put in front of the endpoint's host, so a dot, slash or # in it would change which
// host the URL names. Letters, digits and hyphens pass, up to 63 bytes. The empty name passes too,
// as it adds no label.
TEST(ClientTest, ProjectNamesMustBeHostLabels) {
  for (const char* good : {"", "p", "my-project-01", "A1"}) EXPECT_TRUE(ValidProjectName(good));
  for (const char* bad : {"x.example#", "a.b", "a/b", "a b", "\xc3\xa9"}) {
    EXPECT_FALSE(ValidProjectName(bad)) << bad;
  }
  EXPECT_TRUE(ValidProjectName(std::string(63, 'a')));
  EXPECT_FALSE(ValidProjectName(std::string(64, 'a')));
}

TEST(ErrorsTest, TextsAreIndentedJson) {
  Error record;
  record.HTTPCode = 404;
  record.Code = "ProjectNotExist";
  record.Message = "The Project does not exist : p";
  record.RequestID = "5F3";
  const base::Error error = MakeError(record);
  EXPECT_EQ(error.message(),
            "{\n    \"httpCode\": 404,\n    \"errorCode\": \"ProjectNotExist\",\n"
            "    \"errorMessage\": \"The Project does not exist : p\",\n"
            "    \"requestID\": \"5F3\"\n}");
  EXPECT_EQ(error.kind(), base::ErrorKind::kServer);

  BadResponseError bad;
  bad.RespBody = "<html>";
  // X-B is given first but printed second, because header names come out sorted. The values of one
  // header keep their order.
  bad.RespHeader = {{"X-B", {"2"}}, {"Content-Type", {"text/html", "x"}}};
  bad.HTTPCode = 502;
  EXPECT_EQ(MakeBadResponseError(bad).message(),
            "{\n    \"RespBody\": \"\\u003chtml\\u003e\",\n    \"RespHeader\": {\n"
            "        \"Content-Type\": [\n            \"text/html\",\n            \"x\"\n"
            "        ],\n        \"X-B\": [\n            \"2\"\n        ]\n    },\n"
            "    \"HTTPCode\": 502\n}");
}

// A service error passes through with the same detail object, so its code and status survive.
// Other errors become an Error with status -1 and code "ClientError" that carries the old message
// as its text.
TEST(ErrorsTest, NewClientErrorKeepsAnErrorAndWrapsTheRest) {
  Error record;
  record.HTTPCode = 500;
  record.Code = "InternalServerError";
  const base::Error service = MakeError(record);
  const base::Error same = NewClientError(service);
  EXPECT_EQ(same.detail_ptr(), service.detail_ptr());

  const base::Error transport(base::ErrorKind::kConnect, "dial tcp: connection refused");
  const base::Error wrapped = NewClientError(transport);
  const Error* client = wrapped.detail<Error>();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->HTTPCode, -1);
  EXPECT_EQ(client->Code, "ClientError");
  EXPECT_EQ(client->Message, "dial tcp: connection refused");
  EXPECT_EQ(wrapped.kind(), base::ErrorKind::kClient);

  BadResponseError body;
  body.RespBody = "x";
  body.HTTPCode = 502;
  const base::Error bad = MakeBadResponseError(body);
  const base::Error bad_wrapped = NewClientError(bad);
  const Error* from_bad = bad_wrapped.detail<Error>();
  ASSERT_NE(from_bad, nullptr);
  // A bad response is not an Error either, so its whole JSON text ends up in Message.
  EXPECT_EQ(from_bad->Message, bad.message());
}

TEST(ErrorsTest, PackageErrorsCompareByIdentity) {
  EXPECT_EQ(InvalidCompressError().message(), "Invalid Compress Type");
  EXPECT_EQ(ErrInvalidLengthLog().message(), "proto: negative length found during unmarshaling");
  EXPECT_EQ(ErrIntOverflowLog().message(), "proto: integer overflow");
  EXPECT_EQ(NoConfigFieldError().message(), "no this config field");
  EXPECT_EQ(InvalidTypeError().message(), "invalid config type");
  EXPECT_EQ(errSTSFetchHighFrequency().message(), "sts token fetch frequency is too high");
  // A copy still counts as the same error, while one built anew with an equal message does not.
  // Callers must therefore compare against these functions' results, not against texts.
  const base::Error copy = InvalidCompressError();
  EXPECT_TRUE(SameError(copy, InvalidCompressError()));
  EXPECT_FALSE(SameError(InvalidCompressError(), ErrIntOverflowLog()));
  const base::Error lookalike(base::ErrorKind::kUnknown, "Invalid Compress Type");
  EXPECT_FALSE(SameError(lookalike, InvalidCompressError()));
}

}  // namespace
}  // namespace vyl
