/*
 * Checks how ROA and RPC requests turn domain, port, path, query and form parameters into text:
 * BuildQueries gives the canonical form and BuildUrl the address. The ROA table runs both builders
 * on one request per row, so the places where their encodings differ stand side by side. The RPC
 * test grows a single request step by step, and its later expectations depend on the earlier
 * assignments.
 */
#include <gtest/gtest.h>

#include "cloudsdk/sdk/requests/roa_request.h"
#include "cloudsdk/sdk/requests/rpc_request.h"

namespace cloudsdk::requests {
namespace {

struct RoaCase {
  const char* name;
  const char* pattern;
  StringMap path;
  StringMap query;
  const char* port;
  const char* canonical;  // BuildQueries
  const char* url;        // BuildUrl
};

TEST(RoaUrlTest, CanonicalTextAndUrl) {
  const RoaCase cases[] = {
      {"path parameters",
       "/api/services/[region]/[service_name]",
       {{"region", "r1"}, {"service_name", "s1"}},
       {},
       "",
       "/api/services/r1/s1",
       "http://h:/api/services/r1/s1"},
      {"no port", "/p", {}, {}, "", "/p", "http://h:/p"},
      {"with port", "/p", {}, {}, "8080", "/p", "http://h:8080/p"},
      {"first occurrence only", "/[a]/[a]", {{"a", "x"}}, {}, "", "/x/[a]", "http://h:/x/[a]"},
      {"missing parameter stays",
       "/c/[ClusterId]",
       {{"Other", "o"}},
       {},
       "",
       "/c/[ClusterId]",
       "http://h:/c/[ClusterId]"},
      {"empty value is a bare key",
       "/p",
       {},
       {{"b", "2"}, {"a", ""}},
       "",
       "/p?a&b=2",
       "http://h:/p?a=&b=2"},
      {"plus star blank",
       "/p",
       {},
       {{"q", "a b+c*d"}},
       "",
       "/p?q=a b%20c%2Ad",
       "http://h:/p?q=a+b%2Bc%2Ad"},
      {"tilde", "/p", {}, {{"q", "x%7Ey~"}}, "", "/p?q=x~y~", "http://h:/p?q=x%257Ey~"},
      {"path values raw and rewritten",
       "/v/[id]",
       {{"id", "a+b"}},
       {},
       "",
       "/v/a%20b",
       "http://h:/v/a+b"},
  };
  for (const RoaCase& c : cases) {
    SCOPED_TRACE(c.name);
    RoaRequest roa;
    roa.pathPattern = c.pattern;
    *roa.PathParams = c.path;
    roa.GetQueryParams() = c.query;
    roa.SetScheme("HTTP");
    roa.SetDomain("h");
    roa.base().Port = c.port;
    // The two builders encode a query differently. For "a b+c*d" the canonical text keeps the
    // blank and rewrites "+" to "%20" and "*" to "%2A", while the URL form-encodes it to
    // "a+b%2Bc%2Ad".
    EXPECT_EQ(roa.BuildQueries(), c.canonical);
    EXPECT_EQ(roa.BuildUrl(), c.url);
  }
}

TEST(RoaUrlTest, Body) {
  RoaRequest roa;
  EXPECT_FALSE(roa.GetBodyReader().has_value());
  roa.SetContent("raw");
  EXPECT_EQ(roa.GetBodyReader(), std::optional<std::string>("raw"));
  roa.GetFormParams()["b"] = "x y";
  roa.GetFormParams()["a"] = "1";
  // Form parameters win over the content set earlier, and come out in key order, not in the order
  // they were added.
  EXPECT_EQ(roa.GetBodyReader(), std::optional<std::string>("a=1&b=x+y"));
}

TEST(RpcUrlTest, UrlQueriesAndBody) {
  RpcRequest rpc;
  rpc.SetScheme("HTTPS");
  rpc.SetDomain("h");
  // With no port an RPC URL drops the colon that a ROA URL keeps, and the "?" stays even with no
  // parameters.
  EXPECT_EQ(rpc.BuildUrl(), "https://h/?");
  EXPECT_EQ(rpc.BuildQueries(), "/?");
  rpc.base().Port = "8443";
  rpc.GetQueryParams()["Action"] = "Describe Vpcs";
  rpc.GetQueryParams()["A"] = "";
  EXPECT_EQ(rpc.BuildUrl(), "https://h:8443/?A=&Action=Describe+Vpcs");
  // The parameters were added after the last BuildQueries call, so this text was stored by
  // BuildUrl.
  EXPECT_EQ(rpc.base().queries, "/?A=&Action=Describe+Vpcs");

  rpc.SetContent("never sent");
  // An RPC request ignores its content and yields an empty body, not a missing one.
  EXPECT_EQ(rpc.GetBodyReader(), std::optional<std::string>(""));
  rpc.GetFormParams()["k"] = "v*";
  EXPECT_EQ(rpc.GetBodyReader(), std::optional<std::string>("k=v%2A"));
}

TEST(DudStandardUrlencodeTest, RewritesInOrder) {
  EXPECT_EQ(dudStandardUrlencode("a+b*c%7Ed"), "a%20b%2Ac~d");
  // "+" becomes "%20" first, so nothing it makes is rewritten again.
  EXPECT_EQ(dudStandardUrlencode("%7E+"), "~%20");
}

}  // namespace
}  // namespace cloudsdk::requests
