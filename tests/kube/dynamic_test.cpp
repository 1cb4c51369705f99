/*
 * Runs the dynamic client over real HTTP against the fake API server and checks both what comes
 * back and what was sent, the latter through the server's request log. DynamicTest gives each test
 * a fresh server, transport and client; the authentication tests start their own server and reach
 * it through a kubeconfig that it writes. Many checks read the last logged request or a fixed
 * index in the log, so a call added between an operation and its check changes what is looked at.
 */
#include "kube/dynamic.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "fakes/kube/server.h"
#include "fakes/loopback/certs.h"
#include "kube/duration.h"
#include "kube/errors.h"
#include "kube/kubeconfig.h"
#include "wait_until.h"

namespace kube {
namespace {

using namespace std::chrono_literals;

const GroupVersionResource kPods{"", "v1", "pods"};
const GroupVersionResource kDeployments{"apps", "v1", "deployments"};

// The arguments are pasted into JSON text, so a quote or backslash in them would break the parse.
// The object has no apiVersion or kind.
Json Pod(const std::string& name, const std::string& app = "demo") {
  return Json::parse(R"({"metadata":{"name":")" + name + R"(","labels":{"app":")" + app +
                     R"("}},"spec":{"containers":[{"name":"main","image":"img"}]}})");
}

class DynamicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    RestConfig config;
    config.Host = server_.url();
    config.QPS = -1;
    // The config takes a plain pointer and the fixture keeps ownership. client_ is declared after
    // transport_ and so is destroyed before it.
    config.Transport = transport_.get();
    auto client = DynamicClient::New(config);
    ASSERT_TRUE(client) << client.error().message();
    client_ = *client;
  }

  fakes::kube::Server server_;
  // Destroyed before the server, so that it has no open connection to wait for.
  std::unique_ptr<base::HttpTransport> transport_ = base::NewCurlTransport();
  std::shared_ptr<DynamicClient> client_;
};

TEST_F(DynamicTest, RunsTheOperationsOfAResource) {
  ResourceClient pods = client_->Resource(kPods).Namespace("demo");
  auto created = pods.Create(Pod("p"));
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ((*created)["kind"], "Pod");
  EXPECT_EQ((*created)["metadata"]["namespace"], "demo");
  // Pod() sets no apiVersion, so finding it in the body as sent shows that the client added it.
  // This has to come before the next call, because back() is the latest request.
  EXPECT_EQ(server_.requests().back().body.find(R"("apiVersion":"v1")") != std::string::npos, true);
  // A pod with another label gives the selector below something to leave out.
  ASSERT_TRUE(pods.Create(Pod("q", "other")));

  auto got = pods.Get("p");
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["metadata"]["uid"], (*created)["metadata"]["uid"]);

  ListOptions selected;
  selected.LabelSelector = "app=demo";
  auto list = pods.List(selected);
  ASSERT_TRUE(list);
  ASSERT_EQ((*list)["items"].size(), 1u);
  EXPECT_EQ((*list)["items"][0]["metadata"]["name"], "p");
  // Without a namespace the list spans all of them, and without a selector it holds both pods.
  EXPECT_EQ(client_->Resource(kPods).List()->at("items").size(), 2u);

  Json changed = *got;
  changed["spec"]["nodeName"] = "n1";
  auto updated = pods.Update(changed);
  ASSERT_TRUE(updated) << updated.error().message();
  EXPECT_EQ((*updated)["spec"]["nodeName"], "n1");
  // Starts from the object the update returned, because the copy in got holds a resourceVersion
  // that the update made stale.
  Json with_status = *updated;
  with_status["status"] = {{"phase", "Running"}};
  auto status = pods.UpdateStatus(with_status);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ((*status)["status"]["phase"], "Running");
  // The status goes to its own subresource, not to the pod's path.
  EXPECT_EQ(server_.requests().back().path, "/api/v1/namespaces/demo/pods/p/status");

  auto patched = pods.Patch("p", kMergePatchType, R"({"metadata":{"labels":{"x":"y"}}})");
  ASSERT_TRUE(patched) << patched.error().message();
  EXPECT_EQ((*patched)["metadata"]["labels"]["x"], "y");

  DeleteOptions background;
  background.PropagationPolicy = kDeletePropagationBackground;
  ASSERT_TRUE(pods.Delete("p", background));
  EXPECT_EQ(server_.requests().back().body,
            R"({"kind":"DeleteOptions","apiVersion":"v1","propagationPolicy":"Background"})");
  // No options means an empty body, whereas the options above were written out with kind and
  // apiVersion. "p" is already gone, so "q" is the pod this removes.
  ASSERT_TRUE(pods.DeleteCollection(std::nullopt, {}));
  EXPECT_TRUE(server_.requests().back().body.empty());
  EXPECT_EQ(pods.List()->at("items").size(), 0u);
}

TEST_F(DynamicTest, ServerFailuresKeepTheirReasons) {
  ResourceClient pods = client_->Resource(kPods).Namespace("demo");
  auto missing = pods.Get("p");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), R"(pods "p" not found)");
  EXPECT_TRUE(IsNotFound(missing.error()));

  ASSERT_TRUE(pods.Create(Pod("p")));
  auto again = pods.Create(Pod("p"));
  ASSERT_FALSE(again);
  EXPECT_TRUE(IsAlreadyExists(again.error()));
  EXPECT_EQ(again.error().message(), R"(pods "p" already exists)");

  // Both updates send the same resourceVersion. The first succeeds and moves the stored one on,
  // even with nothing changed, so the second is a conflict.
  Json stale = *pods.Get("p");
  ASSERT_TRUE(pods.Update(stale));
  auto conflict = pods.Update(stale);
  ASSERT_FALSE(conflict);
  EXPECT_TRUE(IsConflict(conflict.error()));

  // For this custom resource an update without a resourceVersion is answered as Invalid, not as a
  // conflict.
  auto models = client_->Resource({"vemo.example.com", "v1", "models"}).Namespace("demo");
  ASSERT_TRUE(models.Create(Json::parse(R"({"metadata":{"name":"m"},"spec":{}})")));
  Json unversioned = *models.Get("m");
  unversioned["metadata"].erase("resourceVersion");
  auto invalid = models.Update(unversioned);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(ReasonForError(invalid.error()), "Invalid");

  // A client for no group or version can ask for a bare path. The path names no resource, so the
  // message is the general one, yet the error still counts as not found.
  auto root = client_->Client({});
  auto bare = root->Get().Prefix("healthz").DoRaw();
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().message(), "the server could not find the requested resource");
  EXPECT_TRUE(IsNotFound(bare.error()));

  // An injected answer serves one request: the 503 goes to the first Get, the dropped connection
  // to the second, and the last Get is answered normally. A drop brings no reply to take a reason
  // from, so it shows as a network error.
  server_.Inject({.method = "GET", .path = "/api/v1/namespaces/demo/pods/p", .status = 503});
  EXPECT_EQ(ReasonForError(pods.Get("p").error()), "InternalError");
  server_.Inject({.method = "GET", .path = "/api/v1/namespaces/demo/pods/p", .drop = true});
  auto cut = pods.Get("p");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind(), base::ErrorKind::kNetwork);
  EXPECT_TRUE(pods.Get("p"));
}

TEST_F(DynamicTest, ATimeLimitEndsTheRequestOnThisSide) {
  // The answer is held until the client has given up, however slow it is (a
  // client that never gives up gets it after the suite's bound and fails). A
  // round in which the client gave up before its request arrived shows
  // nothing: it is tried again with twice the limit, in a namespace of its own
  // so that a late arrival never counts in another round.
  for (std::chrono::milliseconds limit(50); limit <= 30s; limit *= 2) {
    // The limit names the round: r50, r100 and so on up to r25600, the last one within 30 s, which
    // makes ten rounds at most.
    const std::string ns = "r" + std::to_string(limit.count());
    const std::string path = "/api/v1/namespaces/" + ns + "/pods";
    // Shared with the hold, which a late arrival may still run.
    struct Round {
      // Shared between the server's thread and the test's, hence atomic.
      std::atomic<bool> givenUp{false}, heldInTime{false};
    };
    auto round = std::make_shared<Round>();
    server_.Inject({.method = "GET", .path = path, .before = [round] {
                      // Taken before the wait: true means that the request arrived while the
                      // client was still waiting for its answer.
                      round->heldInTime = !round->givenUp;
                      WaitUntil([&round] { return round->givenUp.load(); });
                    }});
    auto late =
        client_->Client({"", "v1"})->Get().Namespace(ns).Resource("pods").Timeout(limit).DoRaw();
    // Releases the hold, and does so before the assertions, since one that fails returns at once
    // and would leave the server's thread waiting.
    round->givenUp = true;
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind(), base::ErrorKind::kTimeout) << late.error().message();
    if (!round->heldInTime) continue;
    // This round's request, not a late one of an earlier round.
    const auto seen = server_.requests();
    const auto mine = std::ranges::find(seen, path, &fakes::kube::RecordedRequest::path);
    ASSERT_NE(mine, seen.end());
    // The limit is also sent to the server, as a query parameter.
    EXPECT_EQ(mine->Param("timeout"), FormatDuration(limit));
    return;
  }
  FAIL() << "no request arrived before the client gave up";
}

TEST_F(DynamicTest, WatchesUntilTheHandlerOrTheServerStops) {
  ResourceClient pods = client_->Resource(kPods).Namespace("demo");
  ASSERT_TRUE(pods.Create(Pod("a")));
  std::vector<std::string> seen;
  // Watch blocks this thread until the watch ends, so the change has to come from another. Waiting
  // for the open watch first matters: closing watches before there is one could leave Watch
  // running until its own time limit.
  std::thread changes([&] {
    EXPECT_TRUE(server_.WaitForWatches(1));
    server_.Seed(Json::parse(
        R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"b","namespace":"demo"}})"));
    server_.CloseWatches();
  });
  ListOptions options;
  options.TimeoutSeconds = 30;
  // A pod that existed before the watch is reported as ADDED too, so "a" comes before "b".
  // Returning true keeps the watch going.
  auto watched = pods.Watch(options, [&](const WatchEvent& e) {
    seen.push_back(e.Type + " " + e.Object["metadata"]["name"].get<std::string>());
    return true;
  });
  // Joined before the assertion, because returning with a joinable std::thread would terminate the
  // program.
  changes.join();
  ASSERT_TRUE(watched) << watched.error().message();
  EXPECT_EQ(seen, (std::vector<std::string>{"ADDED a", "ADDED b"}));
  // Index 0 is the Create, so index 1 is the watch. The 30 seconds appear twice, as timeout=30s
  // and as timeoutSeconds=30.
  auto sent = server_.requests()[1];
  EXPECT_EQ(sent.target, "/api/v1/namespaces/demo/pods?timeout=30s&timeoutSeconds=30&watch=true");

  // Two pods exist and the server leaves the watch open, so a single event shows that returning
  // false ended it.
  seen.clear();
  ASSERT_TRUE(pods.Watch({}, [&](const WatchEvent& e) {
    seen.push_back(e.Type);
    return false;
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"ADDED"}));
}

TEST_F(DynamicTest, ReadsPodLogsAndTheServerVersion) {
  auto pods = client_->Resource(kPods).Namespace("demo");
  ASSERT_TRUE(pods.Create(Pod("p")));
  server_.SetPodLog("demo", "p", "main", "one\ntwo\nthree\n");
  PodLogOptions options;
  options.Container = "main";
  // Two of the three lines, counted from the end.
  options.TailLines = 2;
  options.SinceSeconds = 7200;
  auto request = client_->PodLogs("demo", "p", options);
  ASSERT_TRUE(request);
  auto text = request->DoRaw();
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "two\nthree\n");
  EXPECT_EQ(server_.requests().back().target,
            "/api/v1/namespaces/demo/pods/p/log?container=main&sinceSeconds=7200&tailLines=2");

  struct Collect : StreamSink {
    bool opened = false;
    std::string text;
    void Opened() override { opened = true; }
    bool Write(std::string_view chunk) override {
      text += chunk;
      return true;
    }
  } sink;
  // No container is named, yet the message names "main", the pod's only one. The refusal comes
  // back as the result and the sink is never opened.
  PodLogOptions previous;
  previous.Previous = true;
  auto refused = client_->PodLogs("demo", "p", previous)->Stream(sink);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(sink.opened);
  EXPECT_EQ(refused.error().message(),
            R"(previous terminated container "main" in pod "p" not found)");
  // The same sink is used again, so its text also shows that the refused stream wrote nothing into
  // it.
  ASSERT_TRUE(client_->PodLogs("demo", "p", {})->Stream(sink));
  EXPECT_TRUE(sink.opened);
  EXPECT_EQ(sink.text, "one\ntwo\nthree\n");

  auto version = client_->ServerVersion();
  ASSERT_TRUE(version) << version.error().message();
  // The fixture sets no options, so this is the fake's default version.
  EXPECT_EQ(version->GitVersion, "v1.20.4");
  EXPECT_EQ(version->Major, "1");
}

TEST_F(DynamicTest, DeploymentsOfEveryVersionAreOneObject) {
  auto v1 = client_->Resource(kDeployments).Namespace("ns");
  ASSERT_TRUE(v1.Create(Json::parse(R"({"metadata":{"name":"d"},"spec":{"replicas":1}})")));
  // The same deployment under an older group and version: it reads back with that apiVersion, and
  // a patch made through it is seen through apps/v1.
  auto old = client_->Resource({"extensions", "v1beta1", "deployments"}).Namespace("ns");
  auto read = old.Get("d");
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["apiVersion"], "extensions/v1beta1");
  auto scaled =
      old.Patch("d", kJSONPatchType, R"([{"op":"replace","path":"/spec/replicas","value":4}])");
  ASSERT_TRUE(scaled) << scaled.error().message();
  EXPECT_EQ((*v1.Get("d"))["spec"]["replicas"], 4);
}

// The configuration of the kubeconfig file the server writes for itself.
base::Result<RestConfig> ConfigFromKubeconfig(const fakes::kube::Server& server) {
  // The process id and the port keep test processes and servers that run at the same time out of
  // each other's directory.
  auto dir = std::filesystem::temp_directory_path() /
             ("vemo-kubeconfig-" + std::to_string(getpid()) + "-" + std::to_string(server.port()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "config").string();
  if (!server.WriteKubeconfig(path))
    return base::Fail(base::ErrorKind::kIo, "cannot write " + path);
  auto config = BuildConfigFromFlags("", path);
  // The directory is gone before the config is used, so the config must hold the token and
  // certificates themselves and not paths to them.
  std::filesystem::remove_all(dir);
  return config;
}

TEST(DynamicAuthTest, KubeconfigTokenReachesTheServer) {
  // Demands this token, runs without TLS and reports this version.
  fakes::kube::Server server(fakes::kube::Options{"t0k", std::nullopt, "v1.19.3-x"});
  ASSERT_TRUE(server.Start());
  auto config = ConfigFromKubeconfig(server);
  ASSERT_TRUE(config) << config.error().message();
  auto transport = base::NewCurlTransport();
  config->Transport = transport.get();
  auto client = DynamicClient::New(*config);
  ASSERT_TRUE(client);
  auto version = (*client)->ServerVersion();
  ASSERT_TRUE(version) << version.error().message();
  EXPECT_EQ(version->GitVersion, "v1.19.3-x");
  EXPECT_EQ(server.requests().back().HeaderValue("Authorization"), "Bearer t0k");

  // Only the token differs, so the refusal comes from the server's check of it.
  config->BearerToken = "wrong";
  auto refused = (*DynamicClient::New(*config))->Resource(kPods).List();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Unauthorized");
  EXPECT_EQ(ReasonForError(refused.error()), "Unauthorized");
}

TEST(DynamicAuthTest, KubeconfigCertificatesReachATlsServerThatDemandsThem) {
  fakes::loopback::TestPki pki = fakes::loopback::MakeTestPki();
  // The token is empty, which leaves the client certificate as the only credential.
  fakes::kube::Server server(
      fakes::kube::Options{"",
                           fakes::kube::Tls{pki.server_cert, pki.server_key, pki.ca_cert,
                                            pki.ca_cert, pki.client_cert, pki.client_key},
                           "v1.21.0"});
  ASSERT_TRUE(server.Start());
  auto config = ConfigFromKubeconfig(server);
  ASSERT_TRUE(config) << config.error().message();
  // rfind with position 0 tests for a prefix; the port after it varies.
  EXPECT_EQ(config->Host.rfind("https://127.0.0.1:", 0), 0u);
  auto transport = base::NewCurlTransport();
  config->Transport = transport.get();
  auto version = (*DynamicClient::New(*config))->ServerVersion();
  ASSERT_TRUE(version) << version.error().message();
  EXPECT_EQ(version->GitVersion, "v1.21.0");
  ResourceClient pods = (*DynamicClient::New(*config))->Resource(kPods).Namespace("demo");
  ASSERT_TRUE(pods.Create(Pod("p")));
  // Ends a watch at its first event, which the pod created above supplies.
  auto first_only = [](const WatchEvent&) { return false; };
  auto watched = pods.Watch({}, first_only);
  EXPECT_TRUE(watched) << watched.error().message();

  // Certificate and key are both cleared, to test a client with no certificate and not one with
  // half a pair. The request and the watch are each expected to fail.
  RestConfig no_certificate = *config;
  no_certificate.TLSClientConfig.CertData.clear();
  no_certificate.TLSClientConfig.KeyData.clear();
  EXPECT_FALSE((*DynamicClient::New(no_certificate))->ServerVersion());
  EXPECT_FALSE((*DynamicClient::New(no_certificate))
                   ->Resource(kPods)
                   .Namespace("demo")
                   .Watch({}, first_only));
  // The test's authority is in no system store, so without it the client cannot verify the server
  // and fails on its own side.
  RestConfig no_authority = *config;
  no_authority.TLSClientConfig.CAData.clear();
  auto unknown = (*DynamicClient::New(no_authority))->ServerVersion();
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind(), base::ErrorKind::kTls);
}

TEST(DynamicConfigTest, RefusesANegativeBurst) {
  RestConfig config;
  // Nothing has to listen here: the refusal is expected from New itself, and no request is sent.
  config.Host = "http://127.0.0.1:1";
  config.QPS = 5;
  config.Burst = -1;
  EXPECT_FALSE(DynamicClient::New(config));
}

}  // namespace
}  // namespace kube
