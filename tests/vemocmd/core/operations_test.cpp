/*
 * Runs a table of request builders against the fake platform and compares what arrived with what
 * each row expects. A row's call fills a Request and performs it; the server records method, path,
 * query, body and headers, and the console records any printed request id. The table runs once
 * signed and once anonymous, since the two modes differ in query escaping and default content
 * type. A separate test covers the region lookup, which turns failures into a default value
 * instead of an error.
 */
#include "vemocmd/core/operations.h"

#include <gtest/gtest.h>

#include <functional>

#include "vemocmd/core/fixture.h"

namespace core {
namespace {

using OperationsTest = PlatformTest;

// One builder call and the request it must produce. The fields are filled by position, so a new
// one belongs at the end with a default, as zot_query has.
struct Row {
  const char* builder;
  std::function<Reply(Request&)> call;
  std::string method, path, query, body, content_type;
  // Whether the builder prints the reply's RequestId on success; the choice differs between
  // builders, for example false for DescServiceRequest and true for DeleteServiceRequest.
  bool printId;
  std::string zot_query = "";  // when form encoding changes the raw query
};

const std::string kJson = "application/json";

std::vector<Row> Rows() {
  // Builders take the name first and the path puts it last: the arguments svc, r1 end up as
  // /r1/svc.
  const std::string s = "/api/services/r1/svc";
  const std::string r = "/api/resources/c1/grp";
  return {
      {"CreateServiceRequest",
       [](Request& q) { return CreateServiceRequest(q, R"({"name":"svc"})"); }, "POST",
       "/api/services", "", R"({"name":"svc"})", kJson, true},
      {"UpdateServiceRequest",
       [](Request& q) { return UpdateServiceRequest(q, "svc", "r1", "{}"); }, "POST", s, "", "{}",
       kJson, true},
      {"ListServiceRequest", [](Request& q) { return ListServiceRequest(q, "Name", "sv"); }, "GET",
       "/api/services", "filter=sv&sort=Name", "", "", true},
      {"ListServiceRequest empty", [](Request& q) { return ListServiceRequest(q, "", ""); }, "GET",
       "/api/services", "", "", "", true},
      {"GetCACertRequest", [](Request& q) { return GetCACertRequest(q); }, "GET", "/api/env/cert",
       "", "", "", true},
      {"DescServiceRequest", [](Request& q) { return DescServiceRequest(q, "svc", "r1"); }, "GET",
       s, "", "", "", false},
      {"DeleteServiceRequest", [](Request& q) { return DeleteServiceRequest(q, "svc", "r1"); },
       "DELETE", s, "", "", "", true},
      {"StartServiceRequest", [](Request& q) { return StartServiceRequest(q, "svc", "r1"); }, "PUT",
       s + "/start", "", "", "", true},
      {"StopServiceRequest", [](Request& q) { return StopServiceRequest(q, "svc", "r1"); }, "PUT",
       s + "/stop", "", "", "", true},
      {"ShowWorkersRequest", [](Request& q) { return ShowWorkersRequest(q, "svc", "r1"); }, "GET",
       s + "/worker", "", "", "", true},
      {"SetVersionRequest", [](Request& q) { return SetVersionRequest(q, "svc", "r1", "+3"); },
       "POST", s + "/version", "", R"({"version": "+3"})", kJson, true},
      {"ReleaseServiceRequest",
       [](Request& q) { return ReleaseServiceRequest(q, "svc", "r1", 50); }, "PUT", s + "/release",
       "", R"({"weight": "50"})", kJson, true},
      {"MirrorServiceRequest",
       [](Request& q) {
         // The empty target stays in the array, the ampersand is not escaped, and the body ends in
         // a newline, all of which the exact body comparison pins down.
         return MirrorServiceRequest(q, "svc", "r1", {"a&b", "", "c"}, 5);
       },
       "PUT", s + "/mirror", "", "{\"ratio\":5,\"target\":[\"a&b\",\"\",\"c\"]}\n", kJson, true},
      {"AutoScaleServiceRequest",
       [](Request& q) { return AutoScaleServiceRequest(q, "svc", "r1", R"({"min":1})"); }, "POST",
       s + "/autoscaler", "", R"({"min":1})", kJson, true},
      {"DeleteScaleServiceRequest",
       [](Request& q) { return DeleteScaleServiceRequest(q, "svc", "r1"); }, "DELETE",
       s + "/autoscaler", "", "", "", false},
      {"SyncServiceRequest", [](Request& q) { return SyncServiceRequest(q, "svc", "r1"); }, "GET",
       s + "/sync", "", "", "", true},
      {"DescServiceLogsRequest",
       [](Request& q) { return DescServiceLogsRequest(q, "svc", "r1", "svc-0", "", 10, 0, true); },
       "GET", s + "/instance/svc-0/log", "before=0&container=&previous=true&tail=10", "", "", true},
      {"DeleteServiceWorkerRequest",
       [](Request& q) { return DeleteServiceWorkerRequest(q, "svc", "r1", "w1,w2"); }, "DELETE",
       s + "/instances", "instanceList=w1,w2", "", "", true, "instanceList=w1%2Cw2"},
      {"GetCurrentRegionRequest", [](Request& q) { return GetCurrentRegionRequest(q); }, "GET",
       "/api/services/region", "", "", "", false},
      {"GetZibAuthorizeRequest inner", [](Request& q) { return GetZibAuthorizeRequest(q, true); },
       "GET", "/api/services/zib_authorize", "type=inner", "", "", false},
      {"GetZibAuthorizeRequest public", [](Request& q) { return GetZibAuthorizeRequest(q, false); },
       "GET", "/api/services/zib_authorize", "type=public", "", "", false},
      {"ListResourceRequest", [](Request& q) { return ListResourceRequest(q); }, "GET",
       "/api/resources", "", "", "", false},
      {"CreateResourceRequest", [](Request& q) { return CreateResourceRequest(q, "{}"); }, "POST",
       "/api/resources", "", "{}", kJson, true},
      {"DescribeResourceRequest",
       [](Request& q) { return DescribeResourceRequest(q, "grp", "c1"); }, "GET", r, "", "", "",
       false},
      {"ListResourceInstanceRequest",
       [](Request& q) { return ListResourceInstanceRequest(q, "grp", "c1"); }, "GET",
       r + "/instances", "", "", "", false},
      {"DeleteResourceInstanceRequest",
       [](Request& q) {
         return DeleteResourceInstanceRequest(q, "grp", "c1", R"({"InstanceList":[]})");
       },
       "POST", r + "/instances/delete", "", R"({"InstanceList":[]})", kJson, false},
      {"DeleteResourceRequest", [](Request& q) { return DeleteResourceRequest(q, "grp", "c1"); },
       "DELETE", r, "", "", "", false},
      {"ResourceNetworkRequest",
       [](Request& q) { return ResourceNetworkRequest(q, "grp", "c1", R"({"Action": "delete"})"); },
       "POST", r + "/network", "", R"({"Action": "delete"})", "", false},
      {"CreateTaskRequest", [](Request& q) { return CreateTaskRequest(q, R"({"name":"t"})"); },
       "POST", "/api/tasks", "", R"({"name":"t"})", kJson, true},
      {"DeleteTaskRequest", [](Request& q) { return DeleteTaskRequest(q, "t1", "r1"); }, "DELETE",
       "/api/tasks/r1/t1", "", "", "", false},
      {"DescTaskRequest", [](Request& q) { return DescTaskRequest(q, "t1", "r1"); }, "GET",
       "/api/tasks/r1/t1", "", "", "", false},
      {"ListTaskRequest", [](Request& q) { return ListTaskRequest(q); }, "GET", "/api/tasks", "",
       "", "", true},
  };
}

TEST_F(OperationsTest, EveryBuilderInBothModes) {
  for (std::string mode : {"zot", "anonymous"}) {
    for (const Row& row : Rows()) {
      SCOPED_TRACE(mode + " " + row.builder);
      // A new console for each row takes over from the fixture's, so the exact comparison at the
      // end sees this row's output alone.
      base::MemoryConsole console;
      base::ScopedConsole scoped(console);
      // Drops the previous row's record, so that a size of 1 proves this builder sent exactly one
      // request.
      server_.ClearRequests();
      // Code 200 makes the reply a success, and the fixed RequestId gives the last check an exact
      // line to expect.
      Script(row.path, 200, R"({"Code":200,"RequestId":"RID-1"})");
      auto req = Make(mode);
      auto reply = row.call(*req);
      ASSERT_TRUE(reply.has_value()) << reply.error().message();
      auto all = server_.requests();
      ASSERT_EQ(all.size(), 1u);
      const auto& got = all[0];
      EXPECT_EQ(got.rejected, "");
      EXPECT_EQ(got.auth, mode);
      EXPECT_EQ(got.method, row.method);
      EXPECT_EQ(got.path, row.path);
      // Signed requests escape the comma, so w1,w2 arrives as w1%2Cw2, while anonymous ones send
      // it raw; rows without zot_query expect the same text in both modes.
      EXPECT_EQ(got.query, mode == "zot" && !row.zot_query.empty() ? row.zot_query : row.query);
      // Catches a bare question mark, which an empty query string alone would not show.
      EXPECT_EQ(got.has_query, !row.query.empty());
      EXPECT_EQ(got.body, row.body);
      // Without a content type, signing chooses one; the other modes send it empty.
      std::string type =
          row.content_type.empty() && mode == "zot" ? "application/octet-stream" : row.content_type;
      // ResourceNetworkRequest shows the split with a body: it expects application/octet-stream
      // when signed and an empty type when anonymous.
      EXPECT_EQ(got.HeaderValue("Content-Type"), type);
      EXPECT_EQ(console.out_text(), row.printId ? "[RequestId]: RID-1\n" : "");
    }
  }
}

// Each scripted reply is used up by the call right after it, so the pairs must stay in this order.
TEST_F(OperationsTest, GetCurrentRegion) {
  // Config sets RegionId to cn-test, so cn-shanghai shows that the answer comes from the platform
  // and not from the configuration.
  EXPECT_EQ(GetCurrentRegion(Config("zot")), "cn-shanghai");
  EXPECT_EQ(GetCurrentRegion(Config("jwt")), "cn-shanghai");
  // A successful reply with an empty region counts as no region.
  Script("/api/services/region", 200, R"({"Code":200,"Region":""})");
  EXPECT_EQ(GetCurrentRegion(Config("anonymous")), "default");
  Script("/api/services/region", 404, R"({"Code":404,"Message":"nf"})");
  EXPECT_EQ(GetCurrentRegion(Config("anonymous")), "default");
  // Code may be text rather than a number; the result is the same default.
  Script("/api/services/region", 404, R"({"Code":"NotFound","Message":"nf"})");
  EXPECT_EQ(GetCurrentRegion(Config("zot")), "default");
  RootConfiguration unreachable = Config("anonymous");
  // Port 1 is expected to have no listener, so the connection itself fails and there is no reply
  // to read.
  unreachable.Endpoint = "127.0.0.1:1";
  EXPECT_EQ(GetCurrentRegion(unreachable), "default");
  EXPECT_EQ(console_.out_text(), "") << "nothing is printed on failure";
}

}  // namespace
}  // namespace core
