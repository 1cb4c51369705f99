/*
 * Drives a fake of the platform's HTTP API from the inside outwards. The signature and token
 * checks are called as plain functions of a request, the keys and a given time; the model behind
 * the API is reached through Server::Handle, and the last tests go over a real socket, first to a
 * Server in this process and then to the standalone binary. Check tests start from one good
 * request and change a single thing about it. Model tests depend on the order of their calls,
 * since a describe can move a status on and earlier operations leave state for later ones.
 */
#include "fakes/platform/server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base/clock.h"
#include "base/process.h"
#include "fakes/loopback/spawn.h"
#include "fakes/platform/checks.h"

namespace fakes::platform {
namespace {

using std::chrono::seconds;
using json = nlohmann::json;

// The checks take the time as an argument, so the tests don't depend on the real clock. The signed
// Date header and the token's claims are tied to this instant: moving it means making a new
// signature and a new token.
const TimePoint kNow = TimePoint(seconds(1700000000));  // Tue, 14 Nov 2023 22:13:20 GMT

// The same key has to have made both the example signature and the token, or the accepting cases
// fail.
Options Keys() { return Options{.access_id = "id", .access_key = "secret"}; }

// The worked example of the ROA signature, signed with the key "secret".
RecordedRequest SignedExample() {
  // The signature covers the header values below, so changing a signed one here needs a new
  // Authorization value. x-sdk-client is the exception: it has to stay out of the signed text,
  // which the expected string in RebuildsTheWorkedExample confirms.
  RecordedRequest r;
  r.method = "GET";
  r.path = "/api/services";
  r.headers = {{"Accept", "application/json"},
               {"Content-MD5", "1B2M2Y8AsgTpgAmY7PhCfg=="},
               {"Content-Type", "application/octet-stream"},
               {"Date", "Tue, 14 Nov 2023 22:13:20 GMT"},
               {"x-zot-signature-method", "HMAC-SHA1"},
               {"x-zot-signature-version", "1.0"},
               {"x-zot-version", "2017-10-23"},
               {"x-sdk-client", "ignored"},
               {"Authorization", "zot id:pGXaUyYSRWRJd6az82gIWYPeQNQ="}};
  return r;
}

// Replaces the value of the first header with exactly this name, case included, and appends a new
// header if there is none. Replacing matters to the refusal cases: an appended duplicate would
// leave the good value in front of the bad one.
void SetHeader(RecordedRequest& r, const std::string& name, const std::string& value) {
  for (Header& h : r.headers) {
    if (h.name == name) {
      h.value = value;
      return;
    }
  }
  r.headers.push_back({name, value});
}

TEST(RoaCheck, RebuildsTheWorkedExample) {
  // The signed text is the method, then the four plain header values on a line each, then the
  // x-zot- headers as name:value, then the resource. The last line has no newline after it.
  EXPECT_EQ(RoaStringToSign(SignedExample()),
            "GET\napplication/json\n1B2M2Y8AsgTpgAmY7PhCfg==\napplication/octet-stream\n"
            "Tue, 14 Nov 2023 22:13:20 GMT\nx-zot-signature-method:HMAC-SHA1\n"
            "x-zot-signature-version:1.0\nx-zot-version:2017-10-23\n/api/services");
  // The server's time equals the Date header here, so the skew is zero and the signature alone
  // decides.
  EXPECT_TRUE(CheckRoa(SignedExample(), Keys(), kNow).ok());
}

TEST(RoaCheck, CanonicalResource) {
  // The resource is signed in decoded form with its parameters sorted by name, and a parameter
  // with an empty value loses its equals sign. So "b=2&a" and "a=&b=2" both come out as "a&b=2".
  struct Case {
    std::string path, query, resource;
  } cases[] = {
      {"/clusters/c1", "b=2&a", "/clusters/c1?a&b=2"},
      {"/clusters/c1", "a=&b=2", "/clusters/c1?a&b=2"},
      {"/p", "x=a%2Bb", "/p?x=a%20b"},  // a plus sign is signed as %20
      {"/p", "x=a+b", "/p?x=a b"},      // a form-encoded blank stays a blank
      {"/p", "x=%2A%7E", "/p?x=%2A~"},
      {"/api/services/cn%20x/a", "", "/api/services/cn x/a"},
  };
  for (const Case& c : cases) {
    RecordedRequest r;
    r.method = "GET";
    r.path = c.path;
    r.query = c.query;
    std::string text = RoaStringToSign(r);
    // The resource is the last line of the signed text, so cutting after the final newline
    // isolates it from the header lines, which are blank in this request.
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), c.resource) << c.path << "?" << c.query;
  }
}

TEST(RoaCheck, RefusesWhatARealPeerRefuses) {
  // Several cases alter a header that is itself signed, such as Content-MD5 or the signature
  // method, and still expect their own code instead of SignatureDoesNotMatch. The specific check
  // therefore has to win over the signature comparison. The stale date case leaves the Date as
  // signed and moves the clock by 901 seconds, one second past a quarter of an hour, so that only
  // the skew is wrong.
  struct Case {
    const char* what;
    std::string header, value;
    TimePoint now;
    std::string code;
  } cases[] = {
      {"wrong signature", "Authorization", "zot id:AAAA", kNow, "SignatureDoesNotMatch"},
      {"unknown key id", "Authorization", "zot other:pGXaUyYSRWRJd6az82gIWYPeQNQ=", kNow,
       "InvalidAccessKeyId.NotFound"},
      {"no colon", "Authorization", "zot id", kNow, "IncompleteSignature"},
      {"body digest", "Content-MD5", "XXXX", kNow, "InvalidContentMD5"},
      {"signed header changed", "x-zot-version", "2020-01-01", kNow, "SignatureDoesNotMatch"},
      {"stale date", "Date", "Tue, 14 Nov 2023 22:13:20 GMT", kNow + seconds(901),
       "RequestTimeTooSkewed"},
      {"malformed date", "Date", "yesterday", kNow, "InvalidDate"},
      {"signature method", "x-zot-signature-method", "HMAC-MD5", kNow, "InvalidSignatureMethod"},
  };
  for (const Case& c : cases) {
    // A new copy for each case, so that one case's changed header doesn't reach the next.
    RecordedRequest r = SignedExample();
    SetHeader(r, c.header, c.value);
    Verdict v = CheckRoa(r, Keys(), c.now);
    EXPECT_EQ(v.code, c.code) << c.what;
    EXPECT_GE(v.status, 400) << c.what;
  }
  RecordedRequest r = SignedExample();
  SetHeader(r, "Authorization", "zot id:AAAA");
  // On a mismatch the message quotes the text the server signed, starting with the method line, so
  // a client can compare it with its own.
  EXPECT_NE(CheckRoa(r, Keys(), kNow).message.find("server string to sign is:GET\n"),
            std::string::npos);
}

// Header {"alg":"HS256","typ":"JWT"}; claims access_id "id", exp
// "2023-11-15T06:14:20.5+08:00" (kNow + 60.5 s), iat "2023-11-14T22:13:20Z".
constexpr const char* kToken =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
    "eyJhY2Nlc3NfaWQiOiJpZCIsImV4cCI6IjIwMjMtMTEtMTVUMDY6MTQ6MjAuNSswODowMCIsImlhdCI6IjIwMjMtMTEt"
    "MTRUMjI6MTM6MjBaIn0.HakYySobPvP53MLJ8zWm-F3JqfkAt-x8LpFwO-7PCfQ";

// The id goes into the header alone and the token carries its own access_id claim, so passing
// another id makes the two disagree without touching the token's signature.
RecordedRequest JwtRequest(std::string token, std::string id = "id") {
  RecordedRequest r;
  r.method = "GET";
  r.path = "/api/services";
  r.headers = {{"Content-Type", ""},
               {"X-Zot-Request-Id", "R-1"},
               {"X-Zot-Accesskey-Id", std::move(id)},
               {"Authorization", "Bearer " + token}};
  return r;
}

TEST(JwtCheck, SignatureAndLifetime) {
  // The token expires at kNow + 60.5 s, so a clock at +60 s still accepts it and one at +61 s
  // refuses it. The tampered case replaces character 40, which lies in the claims because the
  // header part and its dot fill positions 0 to 36. The token keeps its three parts, so it fails
  // on the signature and not on its form.
  struct Case {
    const char* what;
    RecordedRequest request;
    Options options;
    TimePoint now;
    std::string message;  // "" when accepted
  } cases[] = {
      {"valid", JwtRequest(kToken), Keys(), kNow, ""},
      {"last valid instant", JwtRequest(kToken), Keys(), kNow + seconds(60), ""},
      {"expired", JwtRequest(kToken), Keys(), kNow + seconds(61), "token is expired"},
      {"issued in the future", JwtRequest(kToken), Keys(), kNow - seconds(901),
       "token used before issued"},
      {"other key", JwtRequest(kToken), Options{.access_id = "id", .access_key = "x"}, kNow,
       "token signature is invalid"},
      {"other id header", JwtRequest(kToken, "other"), Keys(), kNow,
       "token is not for this access id"},
      {"tampered claims", JwtRequest(std::string(kToken).replace(40, 1, "Z")), Keys(), kNow,
       "token signature is invalid"},
      {"two parts", JwtRequest("a.b"), Keys(), kNow, "token is malformed"},
  };
  for (const Case& c : cases) {
    Verdict v = CheckJwt(c.request, c.options, c.now);
    EXPECT_EQ(v.message, c.message) << c.what;
    // An accepted request has an empty message, so the status is checked for refusals alone.
    if (!c.message.empty()) {
      EXPECT_EQ(v.status, 401) << c.what;
    }
  }
}

TEST(JwtCheck, RequiredHeaders) {
  RecordedRequest r = JwtRequest(kToken);
  // Position 1 relies on the order in which JwtRequest lists its headers.
  r.headers.erase(r.headers.begin() + 1);  // X-Zot-Request-Id
  EXPECT_EQ(CheckJwt(r, Keys(), kNow).message, "missing header X-Zot-Request-Id");
}

TEST(Rfc3339, Forms) {
  // An offset is subtracted to reach UTC: 06:13:20+08:00 on the 15th is 22:13:20Z on the 14th, and
  // 21:13:20.25-01:00 is 22:13:20.25Z, a quarter of a second after kNow.
  EXPECT_EQ(ParseRfc3339("2023-11-14T22:13:20Z"), kNow);
  EXPECT_EQ(ParseRfc3339("2023-11-15T06:13:20+08:00"), kNow);
  EXPECT_EQ(ParseRfc3339("2023-11-14T21:13:20.25-01:00"), kNow + std::chrono::milliseconds(250));
  // Refused are a blank in place of the T, a time without a zone, and a decimal point with no
  // digits after it.
  EXPECT_FALSE(ParseRfc3339("2023-11-14 22:13:20Z"));
  EXPECT_FALSE(ParseRfc3339("2023-11-14T22:13:20"));
  EXPECT_FALSE(ParseRfc3339("2023-11-14T22:13:20.Z"));
}

// Requests in the anonymous mode, answered without a socket.
class ModelTest : public ::testing::Test {
 protected:
  // Builds a request that has the identifying headers but no Authorization, and hands it straight
  // to the server. An empty query counts as no query at all, so has_query is derived from it and a
  // bare question mark can't be expressed here.
  Reply Send(const std::string& method, const std::string& path, const std::string& body = "",
             const std::string& query = "") {
    RecordedRequest r;
    r.method = method;
    r.path = path;
    r.query = query;
    r.has_query = !query.empty();
    r.body = body;
    r.headers = {{"Content-Type", "application/json"},
                 {"X-Zot-Request-Id", "RID"},
                 {"X-Zot-Accesskey-Id", "id"}};
    return server.Handle(r);
  }
  // Parsing throws on a body that isn't JSON, which fails the test; a plain text reply has to be
  // read from reply.body instead.
  json Body(const Reply& reply) { return json::parse(reply.body); }

  // The fixture is built anew for each test, so services, scripts and recorded requests don't
  // carry over between tests.
  Server server{Keys()};
};

TEST_F(ModelTest, ServiceStatusAdvancesPerDescribe) {
  Reply created = Send("POST", "/api/services", R"({"name":"svc","metadata":{"instance":2}})");
  EXPECT_EQ(Body(created)["ServiceName"], "svc");
  EXPECT_EQ(Body(created)["Region"], "cn-shanghai");
  EXPECT_EQ(Body(created)["Code"], 200);
  // The reply repeats the request id that Send put in the header.
  EXPECT_EQ(Body(created)["RequestId"], "RID");
  std::vector<std::string> seen;
  // Each describe reads the current step and moves on. Two describes see the service being created
  // with no instance running, the third sees it running with the 2 instances asked for in the
  // metadata, and the fourth shows that the last step stays.
  for (int i = 0; i < 4; ++i) {
    json s = Body(Send("GET", "/api/services/cn-shanghai/svc"));
    seen.push_back(s["Status"].get<std::string>() + "/" +
                   std::to_string(s["RunningInstance"].get<int>()));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Creating/0", "Creating/0", "Running/2", "Running/2"}));
}

TEST_F(ModelTest, DeletedServiceGoesAway) {
  server.AddService("r1", "svc");
  EXPECT_EQ(Send("DELETE", "/api/services/r1/svc").status, 200);
  // The DELETE doesn't remove the service at once: the first describe after it still finds the
  // service and reports Terminating, and the next one gets 404. Swapping or adding a describe here
  // would change what is seen.
  EXPECT_EQ(Body(Send("GET", "/api/services/r1/svc"))["Status"], "Terminating");
  Reply gone = Send("GET", "/api/services/r1/svc");
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(Body(gone)["Code"], 404);
}

TEST_F(ModelTest, StepsWithMessages) {
  // A step is a status, optionally followed by a bar and a message. "Updating|rolling 1/3" gives
  // the status Updating and the message "rolling 1/3", and each describe uses up one step.
  server.AddService("r1", "svc", {{"TotalInstance", 3}}, {"Updating|rolling 1/3", "Failed|oom"});
  json first = Body(Send("GET", "/api/services/r1/svc"));
  EXPECT_EQ(first["Message"], "rolling 1/3");
  // None of the 3 instances counts as running during the update, so all of them are pending.
  EXPECT_EQ(first["PendingInstance"], 3);
  EXPECT_EQ(Body(Send("GET", "/api/services/r1/svc"))["Message"], "oom");
}

TEST_F(ModelTest, ScriptedRepliesComeFirstAndRunOut) {
  server.AddService("r1", "svc");
  // The final 2 is how many requests the script answers. The first two describes get the 503 and
  // the third falls through to the model, which knows the service and answers 200.
  server.Script({"GET", "/api/services/r1/svc", {503, "busy", "text/plain"}, 2});
  EXPECT_EQ(Send("GET", "/api/services/r1/svc").body, "busy");
  EXPECT_EQ(Send("GET", "/api/services/r1/svc").status, 503);
  EXPECT_EQ(Send("GET", "/api/services/r1/svc").status, 200);
  // Scripted replies are recorded like the others: two from the script and one from the model.
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(ModelTest, RecordsTheOperationEachRequestNames) {
  // The operation follows from the method and the shape of the path, and is empty where no route
  // fits. The encoded slash in "region%2Fx" has to stay inside its segment: decoded before the
  // split, the path would have one segment more and no longer name a service.
  struct Case {
    std::string method, path, operation;
  } cases[] = {
      {"POST", "/api/services", "CreateService"},
      {"GET", "/api/services", "ListService"},
      {"GET", "/api/services/region", "GetCurrentRegion"},
      {"GET", "/api/services/zib_authorize", "GetZibAuthorize"},
      {"GET", "/api/services/r1/svc", "DescService"},
      {"POST", "/api/services/r1/svc", "UpdateService"},
      {"DELETE", "/api/services/r1/svc", "DeleteService"},
      {"PUT", "/api/services/r1/svc/start", "StartService"},
      {"PUT", "/api/services/r1/svc/stop", "StopService"},
      {"GET", "/api/services/r1/svc/worker", "ShowWorkers"},
      {"POST", "/api/services/r1/svc/version", "SetVersion"},
      {"PUT", "/api/services/r1/svc/release", "ReleaseService"},
      {"PUT", "/api/services/r1/svc/mirror", "MirrorService"},
      {"POST", "/api/services/r1/svc/autoscaler", "AutoScaleService"},
      {"DELETE", "/api/services/r1/svc/autoscaler", "DeleteScaleService"},
      {"GET", "/api/services/r1/svc/sync", "SyncService"},
      {"GET", "/api/services/r1/svc/instance/svc-0/log", "DescServiceLogs"},
      {"DELETE", "/api/services/r1/svc/instances", "DeleteServiceWorker"},
      {"GET", "/api/services/region%2Fx/svc", "DescService"},
      {"GET", "/api/env/cert", "GetCACert"},
      {"GET", "/api/resources/c/g/instances", "ListResourceInstance"},
      {"POST", "/api/resources/c/g/instances/delete", "DeleteResourceInstance"},
      {"DELETE", "/api/tasks/r1/t", "DeleteTask"},
      {"GET", "/api/vindex/r1/v/status", "StatusVIndex"},
      {"PUT", "/api/services/r1/svc", ""},
      {"GET", "/api/services/r1/svc/nothing", ""},
      {"GET", "/api/services/r1", ""},
      {"GET", "/services", ""},
  };
  for (const Case& c : cases) {
    // Clearing first makes the request just sent the one at index 0. The server holds no services
    // here, so many of these requests name something that doesn't exist; the operation is recorded
    // regardless, and the reply isn't looked at.
    server.ClearRequests();
    Send(c.method, c.path);
    // An assertion that stops the test, because the next line indexes the vector.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].operation, c.operation) << c.method << " " << c.path;
  }
}

TEST_F(ModelTest, TheResponderAnswersAfterTheChecksAndBeforeTheScripts) {
  server.AddService("r1", "svc");
  // The script matches the same request that the responder answers, so a "Scripted" status below
  // proves that the responder was asked first.
  server.Script({"GET", "/api/services/r1/svc", {503, "busy", "text/plain"}, -1});
  std::vector<std::string> seen;
  server.Respond([&](const RecordedRequest& r) -> std::optional<Reply> {
    seen.push_back(r.operation);
    // Returning no reply passes the request on, which is how the region request further down still
    // gets the model's answer.
    if (r.operation != "DescService") return std::nullopt;
    return Reply{200, R"({"Code":200,"Status":"Scripted"})"};
  });
  EXPECT_EQ(Body(Send("GET", "/api/services/r1/svc"))["Status"], "Scripted");
  EXPECT_EQ(Body(Send("GET", "/api/services/region"))["Region"], "cn-shanghai");
  // This request has no headers at all, so it fails the checks with 400 before the responder is
  // called. That is why its operation is absent from the list compared at the end.
  RecordedRequest unsigned_request;
  unsigned_request.method = "GET";
  unsigned_request.path = "/api/services/r1/svc";
  EXPECT_EQ(server.Handle(unsigned_request).status, 400);
  EXPECT_EQ(seen, (std::vector<std::string>{"DescService", "GetCurrentRegion"}));
}

TEST_F(ModelTest, ServiceOperations) {
  server.AddService("r1", "svc", {{"TotalInstance", 2}});
  // The cases run in order against one service and build on each other. The update raises the
  // instances from 2 to 3 before two of them are deleted, and the autoscaler is created, deleted
  // with 200, and then deleted again with 404 because it is gone. Version "1" is accepted where
  // "9" is refused. The log request needs more than tail, though its container may be empty.
  struct Case {
    std::string method, path, body, query;
    int status;
    std::string member;  // a member the reply must hold
  } cases[] = {
      {"GET", "/api/services", "", "filter=sv", 200, "ServiceList"},
      {"GET", "/api/services/region", "", "", 200, "Region"},
      {"GET", "/api/services/zib_authorize", "", "type=inner", 200, "SecurityToken"},
      {"GET", "/api/services/zib_authorize", "", "type=x", 400, "Message"},
      {"GET", "/api/env/cert", "", "", 200, "CACertData"},
      {"POST", "/api/services/r1/svc", R"({"metadata":{"instance":3}})", "", 200, "Message"},
      {"PUT", "/api/services/r1/svc/start", "", "", 200, "Message"},
      {"PUT", "/api/services/r1/svc/stop", "", "", 200, "Message"},
      {"GET", "/api/services/r1/svc/worker", "", "", 200, "Workers"},
      {"POST", "/api/services/r1/svc/version", R"({"version": "1"})", "", 200, "Message"},
      {"POST", "/api/services/r1/svc/version", R"({"version": "9"})", "", 400, "Message"},
      {"PUT", "/api/services/r1/svc/release", R"({"weight": "50"})", "", 200, "Message"},
      {"PUT", "/api/services/r1/svc/mirror", R"({"ratio":5,"target":["a"]})", "", 200, "Message"},
      {"POST", "/api/services/r1/svc/autoscaler", R"({"min":1})", "", 200, "Message"},
      {"DELETE", "/api/services/r1/svc/autoscaler", "", "", 200, "Message"},
      {"DELETE", "/api/services/r1/svc/autoscaler", "", "", 404, "Message"},
      {"GET", "/api/services/r1/svc/sync", "", "", 200, "Message"},
      {"GET", "/api/services/r1/svc/instance/svc-0/log", "",
       "container=&tail=10&before=0&previous=false", 200, "LogInfo"},
      {"GET", "/api/services/r1/svc/instance/svc-0/log", "", "tail=10", 400, "Message"},
      {"DELETE", "/api/services/r1/svc/instances", "", "instanceList=svc-0,svc-1", 200, "Message"},
      {"GET", "/api/services/r1/nope", "", "", 404, "Message"},
      {"GET", "/api/nothing", "", "", 404, "Message"},
  };
  for (const Case& c : cases) {
    Reply reply = Send(c.method, c.path, c.body, c.query);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path << "?" << c.query;
    EXPECT_TRUE(Body(reply).contains(c.member)) << c.path << ": " << reply.body;
  }
  // The weight was sent as the string "50" and is kept as a number.
  EXPECT_EQ(server.Service("r1", "svc")["Weight"], 50);
  // The update asked for 3 instances and the case above deleted svc-0 and svc-1, which leaves one
  // worker.
  EXPECT_EQ(Body(Send("GET", "/api/services/r1/svc/worker"))["Workers"].size(), 1u);
}

TEST_F(ModelTest, ResourceGroups) {
  Reply created =
      Send("POST", "/api/resources", R"({"ResourceName":"g","ClusterId":"c","InstanceCount":3})");
  EXPECT_EQ(Body(created)["ResourceName"], "g");
  // The first describe reports the group as being created and the second as ready, so the instance
  // count is read from the second.
  EXPECT_EQ(Body(Send("GET", "/api/resources/c/g"))["Status"], "ResourceCreating");
  json ready = Body(Send("GET", "/api/resources/c/g"));
  EXPECT_EQ(ready["Status"], "ResourceReady");
  EXPECT_EQ(ready["InstanceCount"], 3);
  json instances = Body(Send("GET", "/api/resources/c/g/instances"))["Instances"];
  ASSERT_EQ(instances.size(), 3u);
  // The names come from the listing and not from a guessed pattern, so the test doesn't depend on
  // how instances are named.
  json del = {{"InstanceList", {instances[0]["InstanceName"], instances[1]["InstanceName"]}}};
  EXPECT_EQ(Send("POST", "/api/resources/c/g/instances/delete", del.dump()).status, 200);
  // The same body a second time is refused, since the instances it names no longer exist.
  EXPECT_EQ(Send("POST", "/api/resources/c/g/instances/delete", del.dump()).status, 400);
  // This describe's reply is dropped; the count is read from the one after it. Of 3 instances 2
  // were deleted, which leaves 1.
  Send("GET", "/api/resources/c/g");
  EXPECT_EQ(Body(Send("GET", "/api/resources/c/g"))["InstanceCount"], 1);
  Send("POST", "/api/resources/c/g/network", R"({"vswitch_id":"vsw-1","vpc_id":"vpc-1"})");
  EXPECT_EQ(server.Resource("c", "g")["ExtraData"]["vswitch_id"], "vsw-1");
  // The delete action clears what the previous call stored, leaving ExtraData present but empty.
  Send("POST", "/api/resources/c/g/network", R"({"Action": "delete"})");
  EXPECT_TRUE(server.Resource("c", "g")["ExtraData"].empty());
  EXPECT_EQ(Body(Send("GET", "/api/resources"))["Resources"].size(), 1u);
  EXPECT_EQ(Send("DELETE", "/api/resources/c/g").status, 200);
  // Unlike a service, a resource group is gone with the first describe after its deletion.
  EXPECT_EQ(Send("GET", "/api/resources/c/g").status, 404);
}

TEST_F(ModelTest, TaskLifecycle) {
  EXPECT_EQ(Send("POST", "/api/tasks", R"({"name":"t","region":"r"})").status, 200);
  // Replaces the steps of the task just created, so it has to come after the POST. The text behind
  // the bar of the last step becomes the task's result.
  server.SetTaskSteps("r", "t", {"Pending", "Running", "Completed|{\"ok\":1}"});
  json pending = Body(Send("GET", "/api/tasks/r/t"));
  // A pending task has no start time; one appears with the step to Running.
  EXPECT_EQ(pending["Status"]["Started"], "");
  json running = Body(Send("GET", "/api/tasks/r/t"));
  EXPECT_NE(running["Status"]["Started"], "");
  json done = Body(Send("GET", "/api/tasks/r/t"));
  EXPECT_EQ(done["Status"]["Status"], "Completed");
  // The result is a string that holds JSON text, not a nested object, so it is compared with its
  // quotes and braces.
  EXPECT_EQ(done["TaskItems"][0]["Status"]["Result"], "{\"ok\":1}");
  EXPECT_EQ(Body(Send("GET", "/api/tasks"))["Tasks"][0]["Name"], "t");
  EXPECT_EQ(Body(Send("DELETE", "/api/tasks/r/t"))["TaskName"], "t");
  EXPECT_FALSE(server.HasTask("r", "t"));
}

TEST_F(ModelTest, VectorIndexes) {
  EXPECT_EQ(Send("POST", "/api/vindex/r/ix", R"({"Name":"ix","Partition":2})").status, 200);
  // HttpMsg carries the value asked for by key as JSON text, hence the quotes inside the expected
  // string. As with services, a describe moves the status on.
  EXPECT_EQ(Body(Send("GET", "/api/vindex/r/ix/status", "", "key=Status"))["HttpMsg"],
            "\"Creating\"");
  EXPECT_EQ(Body(Send("GET", "/api/vindex/r/ix/status", "", "key=Status"))["HttpMsg"],
            "\"Running\"");
  // The nested braces make Versions an array with one object:
  // {"Versions":[{"Version":"v1","Status":"CREATE"}]}. With one pair fewer it would be a plain
  // object.
  json build = {{"Versions", {{{"Version", "v1"}, {"Status", "CREATE"}}}}};
  EXPECT_EQ(Send("PUT", "/api/vindex/r/ix/versions", build.dump()).status, 200);
  EXPECT_EQ(Body(Send("GET", "/api/vindex/r/ix/versions"))[0]["Version"], "v1");
  json deploy = {{"Versions", {{{"Version", "v1"}}}}};
  EXPECT_EQ(Send("POST", "/api/vindex/r/ix/switch", deploy.dump()).status, 200);
  json list = Body(Send("GET", "/api/vindex"));
  // The list is a bare array with no wrapping object, and this is checked before its first element
  // is read.
  ASSERT_TRUE(list.is_array());
  EXPECT_EQ(list[0]["PartitionNum"], 2);
  EXPECT_EQ(Send("DELETE", "/api/vindex/r/ix", R"({"force":"0"})").status, 200);
  EXPECT_FALSE(server.HasVIndex("r", "ix"));
}

TEST(ServerSocket, RecordsTheRawRequestAndRefusesFailedChecks) {
  Server server(Keys());
  ASSERT_TRUE(server.Start());
  // The port is read after Start, once the server is listening.
  httplib::Client client("127.0.0.1", server.port());
  // The escapes in path and query have to reach the record unchanged, because signatures are made
  // from what was sent; a decoded "[region]" or a blank in the filter would show that the raw
  // target was lost.
  auto ok = client.Get("/api/services/%5Bregion%5D?filter=a%20b&sort=x",
                       {{"X-Zot-Request-Id", "R9"}, {"X-Zot-Accesskey-Id", "id"}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 404);  // no such service, but the checks passed
  // "x.y.z" has three parts as a token does, yet is refused as malformed, so counting the dots
  // isn't enough.
  auto bad = client.Get("/api/services", {{"Authorization", "Bearer x.y.z"},
                                          {"X-Zot-Request-Id", "R10"},
                                          {"X-Zot-Accesskey-Id", "id"}});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 401);
  EXPECT_EQ(json::parse(bad->body)["Code"], 401);
  std::vector<RecordedRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/api/services/%5Bregion%5D");
  EXPECT_EQ(seen[0].query, "filter=a%20b&sort=x");
  // The header is sent in mixed case and looked up in lower case, so the lookup has to ignore
  // case.
  EXPECT_EQ(seen[0].HeaderValue("x-zot-request-id"), "R9");
  EXPECT_EQ(seen[0].rejected, "");
  // A refused request is recorded too, with the kind of check it went through and the reason it
  // failed.
  EXPECT_EQ(seen[1].auth, "jwt");
  EXPECT_EQ(seen[1].rejected, "token is malformed");
}

}  // namespace
}  // namespace fakes::platform

namespace fakes::platform {
namespace {

// The standalone binary answers on the port it prints.
TEST(Binary, ServesOnThePortItPrints) {
  // The path of the built binary comes from the environment, so without the variable the test is
  // skipped and doesn't fail.
  const char* dir = std::getenv("VEMO_BINARY_DIR");
  if (dir == nullptr) GTEST_SKIP() << "run through ctest";
  std::string binary = std::string(dir) + "/tests/fakes/platform/vemo-fake-platform";
  // Port 0 lets the system pick a free port, which is then read from the start line. The key goes
  // in through the environment and the id as an argument.
  loopback::SpawnedServer fake({binary, "--port", "0", "--access-id", "id"},
                               {"VEMO_FAKE_ACCESS_KEY=secret"});
  int port = fake.Port("vemo-fake-platform listening on 127.0.0.1:");
  ASSERT_GT(port, 0) << fake.first_line();
  httplib::Client client("127.0.0.1", port);
  auto reply =
      client.Get("/api/services/region", {{"X-Zot-Request-Id", "R"}, {"X-Zot-Accesskey-Id", "id"}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(json::parse(reply->body)["Region"], "cn-shanghai");
}

// The grant file is what zib_authorize answers with; a file without a JSON
// object in it stops the binary.
TEST(Binary, AnswersWithTheGrantOfItsFile) {
  const char* dir = std::getenv("VEMO_BINARY_DIR");
  if (dir == nullptr) GTEST_SKIP() << "run through ctest";
  const std::string binary = std::string(dir) + "/tests/fakes/platform/vemo-fake-platform";
  // The process id in the name keeps test processes that run at the same time from sharing a grant
  // file.
  const std::string grant = ::testing::TempDir() + "grant_" + std::to_string(getpid()) + ".json";
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // binary starts.
  std::ofstream(grant) << R"({"Endpoint": "127.0.0.1:1", "SecurityToken": ""})";
  loopback::SpawnedServer fake({binary, "--port", "0", "--access-id", "id", "--zib-grant", grant},
                               {"VEMO_FAKE_ACCESS_KEY=secret"});
  int port = fake.Port("vemo-fake-platform listening on 127.0.0.1:");
  ASSERT_GT(port, 0) << fake.first_line();
  httplib::Client client("127.0.0.1", port);
  auto reply = client.Get("/api/services/zib_authorize?type=inner",
                          {{"X-Zot-Request-Id", "R"}, {"X-Zot-Accesskey-Id", "id"}});
  ASSERT_TRUE(reply);
  json body = json::parse(reply->body);
  EXPECT_EQ(body["Endpoint"], "127.0.0.1:1");
  EXPECT_EQ(body["SecurityToken"], "");
  // The file replaces the built-in answer as a whole: a member it doesn't name is absent and not
  // filled in from a default.
  EXPECT_FALSE(body.contains("Bucket"));

  // Valid JSON that isn't an object, an object cut short, and an empty file.
  for (const char* text : {"[1, 2]", "{\"Endpoint\":", ""}) {
    SCOPED_TRACE(text);
    // Opening the stream again truncates the file, so nothing of the previous text remains behind
    // a shorter one.
    std::ofstream(grant) << text;
    auto run = base::SystemProcessRunner().Run(
        {.argv = {"env", "VEMO_FAKE_ACCESS_KEY=secret", binary, "--port", "0", "--access-id", "id",
                  "--zib-grant", grant},
         .out = base::ChildOutput::kCapture,
         .err = base::ChildOutput::kCapture});
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(run->exit_code, 2);
    EXPECT_EQ(run->err, "vemo-fake-platform: --zib-grant: " + grant + " holds no JSON object\n");
  }
  std::remove(grant.c_str());
}

// Without its keys the binary names the variable it misses.
TEST(Binary, NamesTheMissingVariable) {
  const char* dir = std::getenv("VEMO_BINARY_DIR");
  if (dir == nullptr) GTEST_SKIP() << "run through ctest";
  const std::string binary = std::string(dir) + "/tests/fakes/platform/vemo-fake-platform";
  struct Case {
    std::vector<std::string> argv;
    std::string err;
  };
  // Running through env -u removes the variable even if the tester's own shell sets it. The first
  // case supplies the id so that the key alone is missing; the second supplies the key and gives
  // the id in neither of its two places.
  const Case cases[] = {
      {{"env", "-u", "VEMO_FAKE_ACCESS_KEY", binary, "--port", "0", "--access-id", "id"},
       "vemo-fake-platform: VEMO_FAKE_ACCESS_KEY is not set\n"},
      {{"env", "-u", "VEMO_FAKE_ACCESS_ID", "VEMO_FAKE_ACCESS_KEY=secret", binary, "--port", "0"},
       "vemo-fake-platform: VEMO_FAKE_ACCESS_ID is not set and no --access-id was given\n"},
  };
  for (const Case& c : cases) {
    auto run = base::SystemProcessRunner().Run(
        {.argv = c.argv, .out = base::ChildOutput::kCapture, .err = base::ChildOutput::kCapture});
    ASSERT_TRUE(run) << run.error().message();
    EXPECT_EQ(run->exit_code, 2) << c.err;
    // The complaint goes to stderr, and no start line may appear on stdout for a caller waiting
    // for a port.
    EXPECT_EQ(run->out, "");
    EXPECT_EQ(run->err, c.err);
  }
}

}  // namespace
}  // namespace fakes::platform
