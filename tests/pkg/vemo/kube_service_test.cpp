/*
 * Drives the client's service and model calls against an in-process API server and checks both the
 * requests that arrive and the objects left behind. The fixture starts a new server for a test,
 * points a client at it through a kubeconfig and then clears the request log, so counts begin at
 * zero. Tests seed objects or inject failures, call the client, and read the server's copy
 * directly. Seeding and direct reads do not enter the request log, which is why exact counts hold.
 * The retry tests install a fake clock before calling the client.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/clock.h"
#include "build_paths/build_paths.h"
#include "fakes/kube/server.h"
#include "kube/errors.h"
#include "pkg/vemo/kube_client.h"

namespace pkg::vemo {
namespace {

using namespace std::chrono_literals;
using fakes::kube::json;

// The path of the single service "k", used to match PATCH and PUT; a create goes to the same path
// without the trailing "/k".
constexpr char kServices[] = "/apis/vemo.example.com/v1/namespaces/ns/services/k";

// A client of a fresh Kubernetes test server, run in a scratch folder that
// holds the example templates under "template/".
class KubeServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server must be running before the folder is named, because its port is part of the name.
    ASSERT_TRUE(server_.Start());
    old_dir_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("vemo-kube-service-" + std::to_string(getpid()) + "-" + std::to_string(server_.port()));
    std::filesystem::create_directories(dir_);
    std::filesystem::copy(SourcePath(VEMO_EXAMPLE_TEMPLATES), dir_ / "template",
                          std::filesystem::copy_options::recursive);
    // Relative paths such as "kubeconfig" resolve inside the scratch folder from here on, so the
    // old directory has to be saved before this call.
    std::filesystem::current_path(dir_);
    ASSERT_TRUE(server_.WriteKubeconfig("kubeconfig"));
    ASSERT_TRUE(client_.InitKubeClient("kubeconfig"));
    server_.ClearRequests();
  }
  void TearDown() override {
    // Leave the folder before deleting it; otherwise the process would sit in a directory that is
    // gone and a later current_path() would fail.
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }

  // Returns the object as the server stored it, with the resourceVersion it was given.
  json SeedService(json spec, json status) {
    return server_.Seed({{"apiVersion", "vemo.example.com/v1"},
                         {"kind", "Service"},
                         {"metadata", {{"name", "k"}, {"namespace", "ns"}}},
                         {"spec", std::move(spec)},
                         {"status", std::move(status)}});
  }
  // Bypasses the client, and yields null once the service has been deleted.
  json Stored() const { return server_.Get("vemo.example.com", "services", "ns", "k"); }

  static Service Record() {
    Service s;
    s.Namespace = "ns";
    s.KubeName = "k";
    s.Token = "tok";
    return s;
  }

  // Declared before client_, so it is destroyed after the client that talks to it.
  fakes::kube::Server server_;
  std::filesystem::path old_dir_, dir_;
  KubeClient client_;
};

TEST_F(KubeServiceTest, UpdateVemoServiceRetriesSixTimesThenAlerts) {
  base::FakeClock clock;
  base::ScopedClock scoped(clock);
  // With times = -1 the failure outlasts all the attempts. No service is seeded, since the
  // injected 500 answers in its place.
  server_.Inject({.method = "PATCH", .path = kServices, .status = 500, .times = -1});
  auto updated = client_.UpdateVemoService(Record());
  ASSERT_FALSE(updated);
  EXPECT_TRUE(
      updated.error().message().starts_with("[ALERT] Update service [k] in namespace [ns] error: "))
      << updated.error().message();
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 6u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method + " " + r.path, std::string("PATCH ") + kServices);
    EXPECT_EQ(r.HeaderValue("Content-Type"), "application/merge-patch+json");
  }
  // Six attempts have five gaps of 50ms between them: nothing is slept after the last failure.
  EXPECT_EQ(clock.sleeps(), std::vector<base::Duration>(5, 50ms));
}

TEST_F(KubeServiceTest, UpdateVemoServiceStopsAtTheFirstSuccess) {
  base::FakeClock clock;
  base::ScopedClock scoped(clock);
  SeedService({{"type", "Standard"}}, json::object());
  // Two PATCH calls fail and the third reaches the seeded service, which gives three requests and
  // two sleeps.
  server_.Inject({.method = "PATCH", .path = kServices, .status = 500, .times = 2});
  Service s = Record();
  s.Config = "c2";
  ASSERT_TRUE(client_.UpdateVemoService(s));
  EXPECT_EQ(server_.requests().size(), 3u);
  EXPECT_EQ(clock.sleeps().size(), 2u);
  EXPECT_EQ(Stored()["spec"]["config"], "c2");
}

TEST_F(KubeServiceTest, CreateListAndDeleteServices) {
  Service s = Record();
  s.Config = "cfg";
  s.ServiceType = "Async";
  ASSERT_TRUE(client_.CreateVemoService(s));
  EXPECT_EQ(server_.requests().back().path, "/apis/vemo.example.com/v1/namespaces/ns/services");
  auto config = client_.GetCRDConfig("ns", "k");
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(*config, "cfg");
  EXPECT_EQ(client_.GetCRDType("ns", "k").value_or(""), "Async");
  auto list = client_.ListVemoService("ns");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().ObjectMeta.Name, "k");
  ASSERT_TRUE(client_.DeleteVemoService(s));
  EXPECT_TRUE(Stored().is_null());
  auto gone = client_.GetCRDConfig("ns", "k");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(kube::IsNotFound(gone.error()));
  EXPECT_FALSE(client_.DeleteVemoService(s)) << "only models may be missing";
}

TEST_F(KubeServiceTest, UpdateCRDErrorMessage) {
  struct Case {
    std::string status, reason, want_reason;
  };
  // The new reason depends on the old status and reason. "Creating" gives FAILED whatever the
  // reason was, "Updating" gives UPDATE_FAILED only when the reason was UPDATING, and otherwise
  // the reason is kept. The status itself ends as "Failed" in all five cases.
  const Case cases[] = {
      {"Creating", "UPDATING", "FAILED"},        {"Creating", "", "FAILED"},
      {"Updating", "UPDATING", "UPDATE_FAILED"}, {"Updating", "OTHER", "OTHER"},
      {"Running", "UPDATING", "UPDATING"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status + "/" + c.reason);
    server_.Seed({{"apiVersion", "vemo.example.com/v1"},
                  {"kind", "Service"},
                  {"metadata", {{"name", "k"}, {"namespace", "ns"}}},
                  {"status", {{"status", c.status}, {"reason", c.reason}}}});
    ASSERT_TRUE(client_.UpdateCRDErrorMessage("ns", "k", "boom"));
    const auto sent = server_.requests();
    EXPECT_EQ(sent.back().method + " " + sent.back().path, std::string("PUT ") + kServices);
    const json status = Stored()["status"];
    EXPECT_EQ(status["status"], "Failed");
    EXPECT_EQ(status.value("reason", ""), c.want_reason);
    EXPECT_EQ(status["message"], "boom");
    // Removes the object so that the next case seeds the same name afresh.
    ASSERT_TRUE(client_.DeleteVemoService(Record()));
  }
}

TEST_F(KubeServiceTest, ReadModifyWriteSendsTheVersionItRead) {
  const json seeded = SeedService({{"config", "c"}}, {{"status", "Running"}});
  const std::string version = seeded["metadata"]["resourceVersion"];
  ASSERT_TRUE(client_.UpdateCRDMessage("ns", "k", "hello"));
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  // The whole object goes back through Update: the resource has no status sub-resource.
  EXPECT_EQ(requests[1].method + " " + requests[1].path, std::string("PUT ") + kServices);
  // Sending back the version from the GET lets the server refuse the write if someone else changed
  // the object in between.
  EXPECT_EQ(json::parse(requests[1].body)["metadata"]["resourceVersion"], version);
  EXPECT_EQ(Stored()["status"]["message"], "hello");
  EXPECT_EQ(Stored()["status"]["status"], "Running") << "the rest is written back as read";

  server_.ClearRequests();
  // The first PUT gave the object a new version, so the expected one is fetched again; the earlier
  // value would no longer match.
  const std::string now = Stored()["metadata"]["resourceVersion"];
  ASSERT_TRUE(client_.UpdateCRDProperties("ns", "k", "{}"));
  requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method + " " + requests[1].path, std::string("PUT ") + kServices);
  EXPECT_EQ(json::parse(requests[1].body)["metadata"]["resourceVersion"], now);
  EXPECT_EQ(Stored()["spec"]["config"], "c");
}

TEST_F(KubeServiceTest, PropertiesTravelBase64Encoded) {
  SeedService(json::object(), json::object());
  // A service without properties reads as an empty JSON object, not as an error or an empty
  // string.
  auto empty = client_.GetServiceProperties(Record());
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(*empty, "{}");
  ASSERT_TRUE(client_.UpdateCRDProperties("ns", "k", "{\"a\":1}"));
  EXPECT_EQ(Stored()["spec"]["properties"], "eyJhIjoxfQ==");
  EXPECT_EQ(client_.GetServiceProperties(Record()).value_or(""), "{\"a\":1}");

  ASSERT_TRUE(client_.DeleteVemoService(Record()));
  // The space and "!" are outside the base64 alphabet, so decoding has to fail and the error must
  // reach the caller.
  SeedService({{"properties", "not base64!"}}, json::object());
  EXPECT_FALSE(client_.GetServiceProperties(Record()));
}

TEST_F(KubeServiceTest, GetServiceInstanceCount) {
  // The count comes from the first node alone: 4, neither the 9 of the second nor the sum 13.
  SeedService({{"nodes", {{{"name", "n0"}, {"instance", 4}}, {{"name", "n1"}, {"instance", 9}}}}},
              json::object());
  EXPECT_EQ(client_.GetServiceInstanceCount(Record()).value_or(-1), 4);
  ASSERT_TRUE(client_.DeleteVemoService(Record()));
  SeedService(json::object(), json::object());
  auto none = client_.GetServiceInstanceCount(Record());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "service [k] in namespace [ns] has no node");
}

TEST_F(KubeServiceTest, Models) {
  EXPECT_TRUE(client_.DeleteModel("ns", "missing")) << "a missing model counts as deleted";
  auto missing = client_.GetModel("ns", "m");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(kube::IsNotFound(missing.error()));

  crd::Model model;
  model.ObjectMeta.Name = "m";
  model.ObjectMeta.Namespace = "ns";
  ASSERT_TRUE(client_.CreateModel(model));
  auto read = client_.GetModel("ns", "m");
  ASSERT_TRUE(read) << read.error().message();
  read->ObjectMeta.Labels["v"] = "2";
  ASSERT_TRUE(client_.UpdateModel(*read));
  EXPECT_EQ(server_.Get("vemo.example.com", "models", "ns", "m")["metadata"]["labels"]["v"], "2");
  // The local copy still carries the version from GetModel, which the first update made out of
  // date.
  EXPECT_FALSE(client_.UpdateModel(*read)) << "a stale version conflicts";
  ASSERT_TRUE(client_.DeleteModel("ns", "m"));
  EXPECT_TRUE(server_.Get("vemo.example.com", "models", "ns", "m").is_null());
}

}  // namespace
}  // namespace pkg::vemo
