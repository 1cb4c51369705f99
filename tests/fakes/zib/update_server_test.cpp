/*
 * Sends a table of requests over TLS to one UpdateServer and compares each status and body. The
 * rows share the server and depend on their order, as one of them uses up a scripted failure.
 */
#include "fakes/zib/update_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/http.h"

namespace fakes::zib {
namespace {

TEST(UpdateServerTest, RefusesWhatThePublicBucketRefuses) {
  UpdateServer server("builds");
  server.Put("zibutilversion", "1.4.3\n");
  // One failure in front of a stored object: the first GET of the key gets 500, the next one 200.
  server.Fail("1.4.10/zibutil64.exe", 500, "busy", 1);
  server.Put("1.4.10/zibutil64.exe", "binary");
  const std::string host = "https://builds." + server.endpoint();
  struct Case {
    std::string method;
    std::string url;
    std::vector<base::HttpHeader> headers;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"GET", host + "/zibutilversion", {}, 200, "1.4.3\n"},
      {"GET", host + "/1.4.10/zibutil64.exe", {}, 500, "busy"},
      {"GET", host + "/1.4.10/zibutil64.exe", {}, 200, "binary"},
      {"GET", host + "/1.4.11/zibutil64.exe", {}, 404, "NoSuchKey"},
      {"GET",
       "https://other." + server.endpoint() + "/zibutilversion",
       {},
       400,
       "the host does not name the bucket builds"},
      {"PUT", host + "/zibutilversion", {}, 405, "method not allowed"},
      {"GET",
       host + "/zibutilversion",
       {{"Authorization", "ZIB id:sig"}},
       400,
       "a public build is read without credentials"},
      {"GET",
       host + "/zibutilversion?Signature=x",
       {},
       400,
       "a public build is read without credentials"},
  };
  for (const Case& c : cases) {
    base::HttpRequest request;
    request.method = c.method;
    request.url = c.url;
    request.headers = c.headers;
    // The authority is made for this server, so the client must be given it. Its wildcard
    // certificate also covers "other.zib.localhost", so that row reaches the Host check instead of
    // failing in TLS.
    request.tls.ca_pem = server.ca_pem();
    auto response = base::DefaultTransport().Do(request);
    ASSERT_TRUE(response) << c.url << ": " << response.error().message();
    EXPECT_EQ(response->status, c.status) << c.method << " " << c.url;
    EXPECT_EQ(response->body, c.body) << c.method << " " << c.url;
  }
  EXPECT_EQ(server.requests().size(), std::size(cases));
  // Index 5 is the sixth row, so a row inserted above it shifts this. Refused requests are logged
  // too.
  EXPECT_EQ(server.requests()[5], "PUT /zibutilversion");
}

}  // namespace
}  // namespace fakes::zib
