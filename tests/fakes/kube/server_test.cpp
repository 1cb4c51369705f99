/*
 * Checks the fake API server over real HTTP: tests change its state through requests or direct
 * calls such as Seed, then compare status codes, reply bodies and message texts exactly. Fixture
 * tests get a fresh server on a free port plus a client bound to that port, so no objects, logs or
 * injected failures carry over between them. Within a test the order of requests matters, because
 * later steps rely on the resourceVersion, status or log entries left by earlier ones. The
 * authentication test starts its own servers with other options, and the last test runs the
 * standalone binary as a separate process.
 */
#include "fakes/kube/server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fakes/loopback/certs.h"
#include "fakes/loopback/spawn.h"

namespace fakes::kube {
namespace {

// Leaves the namespace out on purpose: a POST takes it from the request path, while Seed puts the
// pod in "default". The triple braces around the container make a list holding one object; with
// one pair fewer, "containers" would be an object.
json Pod(const std::string& name, json labels = json::object(), std::string node = "n1") {
  return {{"apiVersion", "v1"},
          {"kind", "Pod"},
          {"metadata", {{"name", name}, {"labels", labels}}},
          {"spec", {{"nodeName", node}, {"containers", {{{"name", "main"}, {"image", "i"}}}}}}};
}

// Starts the server but leaves client_ null, so tests that call Send must use a fixture that fills
// it.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }

  // The path may carry a query string, which must already be percent-encoded. Content-Type is set
  // only when there is a body, so bare GET and DELETE requests carry none. The result is empty
  // when no reply arrived, so dereferencing it assumes the exchange worked.
  httplib::Result Send(const std::string& method, const std::string& path,
                       const std::string& body = "", const std::string& type = "application/json") {
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.body = body;
    if (!body.empty()) req.set_header("Content-Type", type);
    return client_->send(req);
  }
  // Throws when the body is not JSON, which fails the test. Plain text replies, such as pod logs,
  // have to be read from r->body instead.
  json Body(const httplib::Result& r) { return json::parse(r->body); }

  Server server_;
  // Declared after server_ so that it is destroyed first, closing its connection before the server
  // shuts down.
  std::unique_ptr<httplib::Client> client_;
};

class Fixture : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // Built only after the base SetUp, because the port is picked when the server starts.
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_.port());
  }
};

TEST_F(Fixture, StatusSubresourceIsAPerKindSetting) {
  // The resource has the same name as the core "services", so only the group in the path tells the
  // two kinds apart.
  const std::string services = "/apis/vemo.example.com/v1/namespaces/demo/services";
  json service = {{"apiVersion", "vemo.example.com/v1"},
                  {"kind", "Service"},
                  {"metadata", {{"name", "s"}}},
                  {"status", {{"status", "Creating"}}}};
  json stored = Body(Send("POST", services, service.dump()));
  // The platform's kind has none: the main object carries its status both ways.
  stored["status"]["status"] = "Failed";
  // The body is the stored object, so it carries the resourceVersion that a custom kind must send
  // with an update.
  auto updated = Send("PUT", services + "/s", stored.dump());
  ASSERT_EQ(updated->status, 200);
  EXPECT_EQ(Body(updated)["status"]["status"], "Failed");
  stored = Body(updated);
  EXPECT_EQ(Send("PUT", services + "/s/status", stored.dump())->status, 404);

  // The switch takes effect on an object that is already stored. The next PUT asks for "Running"
  // and still succeeds, but the reply shows the earlier "Failed".
  server_.SetStatusSubresource("vemo.example.com", "services", true);
  stored["status"]["status"] = "Running";
  EXPECT_EQ(Body(Send("PUT", services + "/s", stored.dump()))["status"]["status"], "Failed");
  // Read again so that the status write carries the current resourceVersion and is not refused as
  // a conflict.
  stored = Body(Send("GET", services + "/s"));
  stored["status"]["status"] = "Running";
  EXPECT_EQ(Body(Send("PUT", services + "/s/status", stored.dump()))["status"]["status"],
            "Running");
}

TEST_F(Fixture, CreatesReadsUpdatesAndDeletes) {
  auto created = Send("POST", "/api/v1/namespaces/demo/pods", Pod("p").dump());
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 201);
  json pod = Body(created);
  EXPECT_EQ(pod["metadata"]["namespace"], "demo");
  EXPECT_FALSE(pod["metadata"]["uid"].get<std::string>().empty());
  EXPECT_FALSE(pod["metadata"]["resourceVersion"].get<std::string>().empty());
  EXPECT_TRUE(pod["metadata"]["creationTimestamp"].is_string());

  // A second create under the same name gives 409 with reason AlreadyExists; the stale PUT further
  // down gives 409 too, but with a different message.
  auto again = Send("POST", "/api/v1/namespaces/demo/pods", Pod("p").dump());
  EXPECT_EQ(again->status, 409);
  EXPECT_EQ(Body(again)["reason"], "AlreadyExists");
  EXPECT_EQ(Body(again)["message"], R"(pods "p" already exists)");

  auto missing = Send("GET", "/api/v1/namespaces/demo/pods/q");
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(Body(missing)["message"], R"(pods "q" not found)");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(Body(missing)["details"], (json{{"name", "q"}, {"kind", "pods"}}));

  // The copy keeps the resourceVersion from the create. The first PUT matches it and moves the
  // stored version on, so sending the very same body again is stale and gets 409.
  json changed = pod;
  changed["spec"]["nodeName"] = "n2";
  changed["status"] = {{"phase", "Running"}};
  auto updated = Send("PUT", "/api/v1/namespaces/demo/pods/p", changed.dump());
  ASSERT_EQ(updated->status, 200);
  EXPECT_EQ(Body(updated)["spec"]["nodeName"], "n2");
  EXPECT_FALSE(Body(updated).contains("status"));  // the main object leaves the status
  EXPECT_NE(Body(updated)["metadata"]["resourceVersion"], pod["metadata"]["resourceVersion"]);

  auto stale = Send("PUT", "/api/v1/namespaces/demo/pods/p", changed.dump());
  EXPECT_EQ(stale->status, 409);
  EXPECT_EQ(Body(stale)["message"],
            R"(Operation cannot be fulfilled on pods "p": the object has been modified; please )"
            "apply your changes to the latest version and try again");

  json current = Body(Send("GET", "/api/v1/namespaces/demo/pods/p"));
  current["status"] = {{"phase", "Running"}};
  // A write to "/status" must drop this change: the reply still has "n2" from the earlier PUT.
  current["spec"]["nodeName"] = "ignored";
  auto status = Send("PUT", "/api/v1/namespaces/demo/pods/p/status", current.dump());
  ASSERT_EQ(status->status, 200);
  EXPECT_EQ(Body(status)["status"]["phase"], "Running");
  EXPECT_EQ(Body(status)["spec"]["nodeName"], "n2");

  auto deleted =
      Send("DELETE", "/api/v1/namespaces/demo/pods/p",
           R"({"kind":"DeleteOptions","apiVersion":"v1","propagationPolicy":"Background"})");
  EXPECT_EQ(deleted->status, 200);
  EXPECT_EQ(Body(deleted)["status"], "Success");
  EXPECT_EQ(Send("GET", "/api/v1/namespaces/demo/pods/p")->status, 404);
  // Requests that fail are logged too. The last entry is the GET that got 404, and the one before
  // it is the DELETE, whose body must be recorded unchanged.
  auto log = server_.requests();
  EXPECT_EQ(log.back().method, "GET");
  EXPECT_EQ(log[log.size() - 2].body,
            R"({"kind":"DeleteOptions","apiVersion":"v1","propagationPolicy":"Background"})");
}

TEST_F(Fixture, CustomResourcesNeedAResourceVersionToUpdate) {
  json model = {{"apiVersion", "vemo.example.com/v1"},
                {"kind", "Model"},
                {"metadata", {{"name", "m"}}},
                {"spec", {{"a", 1}}}};
  ASSERT_EQ(Send("POST", "/apis/vemo.example.com/v1/namespaces/ns/models", model.dump())->status,
            201);
  // Sends the original model, which has no resourceVersion, rather than the stored object from the
  // create reply. That alone makes the update invalid with 422, not a 409 conflict.
  auto refused = Send("PUT", "/apis/vemo.example.com/v1/namespaces/ns/models/m", model.dump());
  EXPECT_EQ(refused->status, 422);
  EXPECT_EQ(Body(refused)["reason"], "Invalid");
  EXPECT_EQ(Body(refused)["message"],
            R"(models.vemo.example.com "m" is invalid: metadata.resourceVersion: Invalid value: )"
            "0x0: must be specified for an update");
  // This kind is cluster-wide. Without a namespace in the path the lookup reaches the kind and
  // reports the missing object by name; with a namespace the path itself is not found.
  auto tenant = Send("GET", "/apis/vemo.example.com/v1/tenantresources/t1");
  EXPECT_EQ(Body(tenant)["message"], R"(tenantresources.vemo.example.com "t1" not found)");
  EXPECT_EQ(Send("GET", "/apis/vemo.example.com/v1/namespaces/ns/tenantresources")->status, 404);
}

TEST_F(Fixture, DeploymentsAreSharedByTheirThreeVersions) {
  json d = {{"apiVersion", "extensions/v1beta1"},
            {"kind", "Deployment"},
            {"metadata", {{"name", "d"}}},
            {"spec", {{"replicas", 1}}}};
  ASSERT_EQ(Send("POST", "/apis/extensions/v1beta1/namespaces/ns/deployments", d.dump())->status,
            201);
  // Created through one group version and read through all three: the reply's apiVersion follows
  // the request path, not the version used at creation.
  for (std::string gv : {"apps/v1", "apps/v1beta1", "extensions/v1beta1"}) {
    auto got = Send("GET", "/apis/" + gv + "/namespaces/ns/deployments/d");
    ASSERT_EQ(got->status, 200) << gv;
    EXPECT_EQ(Body(got)["apiVersion"], gv);
    EXPECT_EQ(Body(got)["kind"], "Deployment");
  }
  // The message names the group "apps".
  auto missing = Send("GET", "/apis/apps/v1beta1/namespaces/ns/deployments/x");
  EXPECT_EQ(Body(missing)["message"], R"(deployments.apps "x" not found)");
  EXPECT_EQ(Body(Send("GET", "/apis/apps/v1/namespaces/ns/deployments"))["kind"], "DeploymentList");
}

TEST_F(Fixture, ListsBySelectors) {
  server_.Seed(Pod("a", {{"app", "demo"}, {"tier", "web"}}, "n1"));
  server_.Seed(Pod("b", {{"app", "demo"}}, "n2"));
  json other = Pod("c", {{"app", "other"}}, "n1");
  other["metadata"]["namespace"] = "kube-system";
  server_.Seed(other);
  // %3D is an encoded "=", and a comma means both conditions must hold. For "app==demo,tier", the
  // first part keeps a and b, and the second leaves a, the only one with a tier label.
  // "spec.nodeName=" asks for pods without a node and finds none, as all three have one. The names
  // are compared in order, so the pods of "default" must come before the one in "kube-system".
  const struct {
    std::string query;
    std::vector<std::string> names;
  } cases[] = {
      {"", {"a", "b", "c"}},
      {"?labelSelector=app%3Ddemo", {"a", "b"}},
      {"?labelSelector=app%3D%3Ddemo,tier", {"a"}},
      {"?labelSelector=app!%3Ddemo", {"c"}},
      {"?labelSelector=!tier", {"b", "c"}},
      {"?fieldSelector=spec.nodeName%3Dn1", {"a", "c"}},
      {"?fieldSelector=spec.nodeName%3D", {}},
      {"?fieldSelector=metadata.namespace%3Ddefault,spec.nodeName!%3Dn1", {"b"}},
  };
  for (const auto& c : cases) {
    auto list = Send("GET", "/api/v1/pods" + c.query);
    ASSERT_EQ(list->status, 200) << c.query;
    std::vector<std::string> names;
    json body = Body(list);
    for (const json& item : body["items"]) names.push_back(item["metadata"]["name"]);
    EXPECT_EQ(names, c.names) << c.query;
    EXPECT_EQ(body["kind"], "PodList");
  }
  EXPECT_EQ(Body(Send("GET", "/api/v1/namespaces/default/pods"))["items"].size(), 2u);
  // A DELETE on the collection path removes only what the selector matches: a has tier=web and
  // goes, b stays, so the count falls from 2 to 1.
  auto gone = Send("DELETE", "/api/v1/namespaces/default/pods?labelSelector=tier%3Dweb");
  EXPECT_EQ(gone->status, 200);
  EXPECT_EQ(Body(Send("GET", "/api/v1/namespaces/default/pods"))["items"].size(), 1u);
}

TEST_F(Fixture, PatchesInEachType) {
  json d = json::parse(R"({"apiVersion":"apps/v1","kind":"Deployment",
      "metadata":{"name":"d","namespace":"ns","labels":{"a":"1"}},
      "spec":{"replicas":1,"template":{"spec":{"containers":[
        {"name":"main","image":"old","env":[{"name":"A","value":"1"}]},
        {"name":"side","image":"s"}]}}}})");
  // The patches below build on each other, so each expected value depends on those before it.
  server_.Seed(d);
  const std::string path = "/apis/apps/v1/namespaces/ns/deployments/d";
  auto json_patch = Send("PATCH", path, R"([{"op":"replace","path":"/spec/replicas","value":3}])",
                         "application/json-patch+json");
  ASSERT_EQ(json_patch->status, 200) << json_patch->body;
  EXPECT_EQ(Body(json_patch)["spec"]["replicas"], 3);
  // In a merge patch null removes a key: {"a":"1"} loses a and gains b, leaving only {"b":"2"}.
  auto merge = Send("PATCH", path, R"({"metadata":{"labels":{"a":null,"b":"2"}}})",
                    "application/merge-patch+json");
  EXPECT_EQ(Body(merge)["metadata"]["labels"], (json{{"b", "2"}}));
  // Lists merge by name here. "main" gets the new image and keeps env A next to the added B,
  // giving 2 entries, and "side" survives although the patch leaves it out. A plain merge patch
  // would replace the whole list and leave one container.
  auto strategic = Send(
      "PATCH", path,
      R"({"spec":{"template":{"spec":{"containers":[{"name":"main","image":"new","env":[{"name":"B","value":"2"}]}]}}}})",
      "application/strategic-merge-patch+json");
  json containers = Body(strategic)["spec"]["template"]["spec"]["containers"];
  ASSERT_EQ(containers.size(), 2u);
  EXPECT_EQ(containers[0]["image"], "new");
  EXPECT_EQ(containers[0]["env"].size(), 2u);
  EXPECT_EQ(containers[1]["name"], "side");
  EXPECT_EQ(Send("PATCH", path, "{}", "text/plain")->status, 415);
  // The replica count is 3 since the first patch, so the test for 9 fails and the patch is
  // refused.
  EXPECT_EQ(Send("PATCH", path, R"([{"op":"test","path":"/spec/replicas","value":9}])",
                 "application/json-patch+json")
                ->status,
            422);
  // A patch to a missing object gives 404 and does not create it.
  EXPECT_EQ(Send("PATCH", "/apis/apps/v1/namespaces/ns/deployments/x", "{}",
                 "application/merge-patch+json")
                ->status,
            404);
}

TEST_F(Fixture, WatchesStreamEventsUntilClosed) {
  server_.Seed(Pod("a", {{"app", "demo"}}));
  std::string events;
  // The changes need their own thread, because the watching GET below blocks until the server ends
  // the stream.
  std::thread changes([&] {
    // Nothing may change before the watch is open. Otherwise a could be deleted before it is
    // reported, and CloseWatches could run too early to end the stream, leaving the GET waiting.
    EXPECT_TRUE(server_.WaitForWatches(1));
    server_.Seed(Pod("b", {{"app", "demo"}}));
    server_.Seed(Pod("x", {{"app", "other"}}));
    // A separate client, as client_ is busy with the open watch.
    httplib::Client c("127.0.0.1", server_.port());
    c.Delete("/api/v1/namespaces/default/pods/a");
    server_.CloseWatches();
  });
  // Received chunks need not line up with events, so they are only gathered here and split into
  // lines afterwards. Returning true keeps the stream going.
  auto r = client_->Get("/api/v1/namespaces/default/pods?watch=true&labelSelector=app%3Ddemo",
                        [&](const char* data, size_t n) {
                          events.append(data, n);
                          return true;
                        });
  changes.join();
  ASSERT_TRUE(r);
  std::vector<std::string> seen;
  std::istringstream lines(events);
  for (std::string line; std::getline(lines, line);) {
    json e = json::parse(line);
    seen.push_back(e["type"].get<std::string>() + " " +
                   e["object"]["metadata"]["name"].get<std::string>());
    EXPECT_EQ(e["object"]["kind"], "Pod");
  }
  // Pod a existed before the watch and is reported first as ADDED. Pod x never shows up, since its
  // label does not match the selector.
  EXPECT_EQ(seen, (std::vector<std::string>{"ADDED a", "ADDED b", "DELETED a"}));
}

TEST_F(Fixture, ServesPodLogs) {
  // With two containers, a log request for p must name one; "one" has a single container, so its
  // name can be left out.
  json two = Pod("p");
  two["spec"]["containers"].push_back({{"name", "side"}});
  server_.Seed(Pod("one"));
  server_.Seed(two);
  server_.SetPodLog("default", "one", "main", "l1\nl2\nl3\n");
  // The previous log is kept apart from the current one, so this call does not overwrite the three
  // lines set above.
  server_.SetPodLog("default", "one", "main", "old\n", true);
  // tailLines counts from the end: 2 of l1, l2, l3 gives l2 and l3, 0 gives an empty body, and 9
  // gives all three. A sinceSeconds of 60 passes the check and drops nothing, so tailLines=1 still
  // finds l3.
  const struct {
    std::string query;
    int status;
    std::string body;
  } cases[] = {
      {"one/log", 200, "l1\nl2\nl3\n"},
      {"one/log?tailLines=2", 200, "l2\nl3\n"},
      {"one/log?tailLines=0", 200, ""},
      {"one/log?tailLines=9&container=main", 200, "l1\nl2\nl3\n"},
      {"one/log?previous=true", 200, "old\n"},
      {"p/log?previous=true&container=side", 400,
       R"(previous terminated container "side" in pod "p" not found)"},
      {"p/log", 400, "a container name must be specified for pod p, choose one of: [main side]"},
      {"one/log?container=x", 400, "container x is not valid for pod one"},
      {"one/log?sinceSeconds=0", 422,
       R"(PodLogOptions "one" is invalid: sinceSeconds: Invalid value: 0: must be greater than 0)"},
      {"one/log?sinceSeconds=60&tailLines=1", 200, "l3\n"},
      {"one/log?tailLines=-1", 422,
       R"(PodLogOptions "one" is invalid: tailLines: Invalid value: -1: must be greater than or equal to 0)"},
      {"none/log", 404, R"(pods "none" not found)"},
  };
  for (const auto& c : cases) {
    auto r = Send("GET", "/api/v1/namespaces/default/pods/" + c.query);
    ASSERT_EQ(r->status, c.status) << c.query;
    // Logs come back as plain text and failures as JSON, so the body is parsed only when the
    // status is not 200.
    EXPECT_EQ(c.status == 200 ? r->body : Body(r)["message"].get<std::string>(), c.body) << c.query;
  }
}

TEST_F(Fixture, InjectsFailuresAndAnswersVersion) {
  // Two requests use up the failure, and the third gets the normal answer.
  server_.Inject({.method = "GET", .path = "/version", .status = 503, .times = 2});
  EXPECT_EQ(Send("GET", "/version")->status, 503);
  EXPECT_EQ(Send("GET", "/version")->status, 503);
  auto version = Send("GET", "/version");
  ASSERT_EQ(version->status, 200);
  EXPECT_EQ(Body(version)["gitVersion"], "v1.20.4");
  // The minor version is derived from the configured version string: "v1.20.4" gives "20".
  EXPECT_EQ(Body(version)["minor"], "20");

  server_.Seed(Pod("p"));
  // The status stays 0, so the normal reply is prepared but cut off halfway; times defaults to 1,
  // so the GET after it succeeds.
  server_.Inject({.method = "", .path = "/api/v1/namespaces/default/pods/p", .drop = true});
  auto dropped = Send("GET", "/api/v1/namespaces/default/pods/p");
  // A cut reply may surface as a failed request or as a body that does not parse. Both are
  // accepted; only a complete 200 reply fails the test.
  EXPECT_FALSE(dropped && dropped->status == 200 && json::accept(dropped->body));
  EXPECT_EQ(Send("GET", "/api/v1/namespaces/default/pods/p")->status, 200);
  EXPECT_EQ(Send("GET", "/api/v9/things")->status, 404);
  // A path outside the API gets plain text rather than a JSON Status.
  EXPECT_EQ(Send("GET", "/healthz")->body, "404 page not found\n");
}

TEST(ServerAuthTest, DemandsTheTokenOrAClientCertificate) {
  Server with_token(Options{"s3cret", std::nullopt, "v1.20.4"});
  ASSERT_TRUE(with_token.Start());
  httplib::Client c("127.0.0.1", with_token.port());
  auto refused = c.Get("/api/v1/pods");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(json::parse(refused->body)["reason"], "Unauthorized");
  EXPECT_EQ(c.Get("/api/v1/pods", {{"Authorization", "Bearer s3cret"}})->status, 200);

  loopback::TestPki pki = loopback::MakeTestPki();
  // The token is empty, so the client certificate alone decides who gets in. The same CA
  // certificate is given twice: once to check clients, once for kubeconfig files.
  Server tls(Options{"",
                     Tls{pki.server_cert, pki.server_key, pki.ca_cert, pki.ca_cert, pki.client_cert,
                         pki.client_key},
                     "v1.20.4"});
  ASSERT_TRUE(tls.Start());
  // The flag picks the parsed type, and the caller must cast the result to match it. The BIO reads
  // straight from the string's memory without copying it, while the parsed object outlives both
  // and must be freed by the caller.
  auto read = [](const std::string& pem, bool key) -> void* {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    void* out = key ? static_cast<void*>(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr))
                    : static_cast<void*>(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return out;
  };
  auto* cert = static_cast<X509*>(read(pki.client_cert, false));
  auto* key = static_cast<EVP_PKEY*>(read(pki.client_key, true));
  httplib::SSLClient anonymous("127.0.0.1", tls.port());
  // With the server's certificate left unchecked, the missing client certificate is what makes
  // this request fail. It fails in the TLS connection, so there is no HTTP status to compare.
  anonymous.enable_server_certificate_verification(false);
  EXPECT_FALSE(anonymous.Get("/version"));
  httplib::SSLClient holder("127.0.0.1", tls.port(), cert, key);
  holder.enable_server_certificate_verification(false);
  auto ok = holder.Get("/version");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  // The TLS client holds its own references to the certificate and key, so the test releases just
  // the ones it got from parsing.
  X509_free(cert);
  EVP_PKEY_free(key);
}

// The standalone binary answers on the port it prints and writes a kubeconfig for it.
TEST(Binary, ServesOnThePortItPrints) {
  const char* dir = std::getenv("VEMO_BINARY_DIR");
  if (dir == nullptr) GTEST_SKIP() << "run through ctest";
  std::string binary = std::string(dir) + "/tests/fakes/kube/vemo-fake-kube";
  // The process id keeps test runs going on at the same time out of each other's directory.
  auto tmp =
      std::filesystem::temp_directory_path() / ("vemo-fake-kube-" + std::to_string(getpid()));
  std::filesystem::create_directories(tmp);
  std::string kubeconfig = (tmp / "config").string(), seed = (tmp / "seed.json").string();
  // The temporary stream closes at the end of this statement, so the seed file is fully written
  // before the binary starts.
  std::ofstream(seed) << json{{"items", {Pod("seeded")}}}.dump();
  loopback::SpawnedServer fake(
      {binary, "--port", "0", "--kubeconfig", kubeconfig, "--seed", seed, "--version", "v1.22.1-x"},
      {"VEMO_FAKE_KUBE_TOKEN=t0k"});
  // Port 0 lets the system choose, so the real port has to be read from the line the binary
  // prints.
  int port = fake.Port("vemo-fake-kube listening on 127.0.0.1:");
  ASSERT_GT(port, 0) << fake.first_line();
  httplib::Client client("127.0.0.1", port);
  auto pod =
      client.Get("/api/v1/namespaces/default/pods/seeded", {{"Authorization", "Bearer t0k"}});
  auto version = client.Get("/version", {{"Authorization", "Bearer t0k"}});
  std::ifstream config(kubeconfig);
  std::stringstream text;
  text << config.rdbuf();
  // The kubeconfig is already in memory, and removing the directory before the checks below means
  // their failure does not leave it behind.
  std::filesystem::remove_all(tmp);
  ASSERT_TRUE(pod && version);
  EXPECT_EQ(pod->status, 200);
  EXPECT_EQ(json::parse(version->body)["gitVersion"], "v1.22.1-x");
  // The file must name the port actually chosen, not the 0 given on the command line.
  EXPECT_NE(text.str().find("server: http://127.0.0.1:" + std::to_string(port)), std::string::npos);
  EXPECT_NE(text.str().find("token: t0k"), std::string::npos);
}

}  // namespace
}  // namespace fakes::kube
