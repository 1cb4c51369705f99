#include "pkg/vemo/kube_client.h"

#include <glog/logging.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "fakes/kube/server.h"
#include "kube/errors.h"

namespace pkg::vemo {
namespace {

using fakes::kube::json;

class CapturingSink : public google::LogSink {
 public:
  void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&,
            const char* message, size_t length) override {
    std::lock_guard lock(mu_);
    lines_.emplace_back(message, length);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  bool Has(const std::string& line) {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  bool Contains(const std::string& part) {
    for (const auto& line : lines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Runs in a scratch folder holding the test templates under "template/".
class KubeClientTest : public ::testing::Test {
 protected:
  void SetUp() override { Start("v1.20.4-eks-1a2b"); }
  void TearDown() override {
    google::RemoveLogSink(&sink_);
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }

  void Start(const std::string& version) {
    server_ = std::make_unique<fakes::kube::Server>(fakes::kube::Options{.version = version});
    ASSERT_TRUE(server_->Start());
    old_dir_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("vemo-kube-" + std::to_string(getpid()) + "-" + std::to_string(server_->port()));
    std::filesystem::create_directories(dir_);
    std::filesystem::copy(VEMO_TEST_TEMPLATES, dir_ / "template",
                          std::filesystem::copy_options::recursive);
    std::filesystem::current_path(dir_);
    ASSERT_TRUE(server_->WriteKubeconfig("kubeconfig"));
    ASSERT_TRUE(client_.InitKubeClient("kubeconfig")) << "init";
    server_->ClearRequests();
    google::AddLogSink(&sink_);
  }

  // Paths of the requests so far, as "METHOD path".
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const auto& r : server_->requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
  fakes::kube::RecordedRequest Last() { return server_->requests().back(); }

  void WriteTemplate(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / "template" / name) << text;
  }

  std::unique_ptr<fakes::kube::Server> server_;
  std::filesystem::path old_dir_, dir_;
  KubeClient client_;
  CapturingSink sink_;
};

Service DemoService() {
  Service s;
  s.Namespace = "ns";
  s.KubeName = "demo";
  s.ServiceName = "demo";
  s.Token = "tok-secret-1";
  s.PrivateToken = "private-secret-2";
  s.DockerAuth = "docker-secret-3";
  s.Instance = 1;
  return s;
}

TEST_F(KubeClientTest, InitKeepsVersionBeforeHyphen) {
  EXPECT_EQ(client_.kubeVersion(), "v1.20.4");
  EXPECT_TRUE(client_.RESTClient());
  KubeClient other;
  auto missing = other.InitKubeClient("nofile");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "fail to build kubeconfig from [nofile]: stat nofile: no such file or directory");
  EXPECT_FALSE(other.RESTClient());
  server_->Inject({.method = "GET", .path = "/version", .status = 500});
  auto failed = other.InitKubeClient("kubeconfig");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(
      failed.error().message().starts_with("failed to get k8s server verison from [kubeconfig]: "))
      << failed.error().message();
  EXPECT_TRUE(other.RESTClient());
}

TEST_F(KubeClientTest, GetObjectReadsByKind) {
  const std::pair<std::string, std::string> cases[] = {
      {"secret", "/api/v1/namespaces/ns/secrets/demo"},
      {"ingress", "/apis/networking.k8s.io/v1/namespaces/ns/ingresses/demo"},
      {"service", "/api/v1/namespaces/ns/services/demo-service"},
      {"namespace", "/api/v1/namespaces/demo"},
      {"deployment", "/apis/extensions/v1beta1/namespaces/ns/deployments/demo"},
      {"serviceCRD", "/apis/vemo.example.com/v1/namespaces/ns/services/demo"},
      {"roleBinding", "/apis/rbac.authorization.k8s.io/v1/namespaces/ns/rolebindings/demo"},
  };
  for (const auto& [kind, path] : cases) {
    server_->ClearRequests();
    auto object = client_.GetObject("ns", "demo", kind);
    ASSERT_FALSE(object) << kind;  // nothing is stored
    EXPECT_TRUE(kube::IsNotFound(object.error())) << kind;
    EXPECT_EQ(Sent(), std::vector<std::string>{"GET " + path}) << kind;
  }
  server_->Seed({{"apiVersion", "v1"},
                 {"kind", "Service"},
                 {"metadata", {{"name", "demo-service"}, {"namespace", "ns"}}}});
  auto found = client_.GetObject("ns", "demo", "service");
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)["metadata"]["name"], "demo-service");
  server_->ClearRequests();
  for (const char* kind : {"Secret", "services"}) {
    auto bad = client_.GetObject("ns", "demo", kind);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "unsupported object type");
  }
  EXPECT_TRUE(Sent().empty());
}

TEST_F(KubeClientTest, IngressApiFollowsServerVersion) {
  for (const auto& [version, path] : std::vector<std::pair<std::string, std::string>>{
           {"v1.18.8", "/apis/extensions/v1beta1/namespaces/ns/ingresses/ns"},
           {"v1.19.0", "/apis/networking.k8s.io/v1/namespaces/ns/ingresses/ns"}}) {
    TearDown();
    Start(version);
    (void)client_.GetObject("ns", "ns", "ingress");
    EXPECT_EQ(Sent(), std::vector<std::string>{"GET " + path}) << version;
  }
  KubeClient empty;
  auto bad = empty.GetObject("ns", "ns", "ingress");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "unsupported kube server version could not parse \"\" as version");
}

TEST_F(KubeClientTest, RawRequestsJoinPrefixesAndPickPatchTypes) {
  ASSERT_TRUE(client_.CreateObject(
      "ns", "/apis/autoscaling/v1", "horizontalpodautoscalers",
      R"({"apiVersion":"autoscaling/v1","kind":"HorizontalPodAutoscaler","metadata":{"name":"h"}})"));
  EXPECT_EQ(Sent().back(), "POST /apis/autoscaling/v1/namespaces/ns/horizontalpodautoscalers");
  EXPECT_EQ(Last().HeaderValue("Content-Type"), "application/json");
  ASSERT_TRUE(
      client_.CreateObject("", "api/v1", "namespaces",
                           R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"x"}})"));
  EXPECT_EQ(Sent().back(), "POST /api/v1/namespaces");

  struct Case {
    std::string prefix, resource, type;
  };
  const Case cases[] = {
      {"api/v1", "services", "application/strategic-merge-patch+json"},
      {"apis/vemo.example.com/v1", "services", "application/merge-patch+json"},
      {"apis/vemo.example.com/v1", "models", "application/strategic-merge-patch+json"},
  };
  for (const auto& c : cases) {
    (void)client_.UpdateObject("ns", c.prefix, c.resource, "o", "{}");
    EXPECT_EQ(Last().method, "PATCH");
    EXPECT_EQ(Last().path, "/" + c.prefix + "/namespaces/ns/" + c.resource + "/o");
    EXPECT_EQ(Last().HeaderValue("Content-Type"), c.type) << c.prefix << " " << c.resource;
  }
  // A failed request is logged with the reply's body.
  EXPECT_TRUE(sink_.Contains("error encountered "));
  EXPECT_TRUE(sink_.Contains(", body: {\"kind\":\"Status\""));
}

TEST_F(KubeClientTest, BroadcastJobs) {
  const std::string job =
      R"({"apiVersion":"apps.travanta.example.com/v1alpha1","kind":"BroadcastJob","metadata":{"name":"j"}})";
  ASSERT_TRUE(client_.CreateTravantaBroadcastJob("ns", "one", job));
  (void)client_.CreateTravantaBroadcastJob("ns", "two", job);
  auto sent = server_->requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/apis/apps.travanta.example.com/v1alpha1/namespaces/ns/broadcastjobs");
  EXPECT_EQ(sent[0].path, sent[1].path);
  EXPECT_EQ(sent[0].body, sent[1].body);
  ASSERT_TRUE(client_.DeleteTravantaBroadcastJob("ns", "j"));
  EXPECT_EQ(Last().method, "DELETE");
  EXPECT_EQ(Last().path, "/apis/apps.travanta.example.com/v1alpha1/namespaces/ns/broadcastjobs/j");
  EXPECT_EQ(json::parse(Last().body)["propagationPolicy"], "Background");
}

TEST_F(KubeClientTest, NamespacesSecretsAndConfigMaps) {
  Service s = DemoService();
  ASSERT_TRUE(client_.CreateNamespace(s));
  EXPECT_EQ(Sent().back(), "POST /api/v1/namespaces");
  EXPECT_FALSE(server_->Get("", "namespaces", "", "ns").is_null());

  ASSERT_TRUE(client_.CreateConfigMap(s, {{"k", "v"}}));
  EXPECT_EQ(server_->Get("", "configmaps", "ns", "demo")["data"], json({{"k", "v"}}));

  server_->ClearRequests();
  ASSERT_TRUE(client_.CreateSecrets(s, "src", {}));
  EXPECT_TRUE(Sent().empty());
  for (const char* name : {"a", "b", "c"}) {
    server_->Seed({{"apiVersion", "v1"},
                   {"kind", "Secret"},
                   {"metadata", {{"name", name}, {"namespace", "src"}}},
                   {"data", {{"k", "dg=="}}}});
  }
  server_->Seed({{"apiVersion", "v1"},
                 {"kind", "Secret"},
                 {"metadata", {{"name", "b"}, {"namespace", "ns"}}}});
  auto copied = client_.CreateSecrets(s, "src", {"a", "b", "c"});
  ASSERT_FALSE(copied);
  EXPECT_TRUE(kube::IsAlreadyExists(copied.error()));
  EXPECT_EQ(server_->Get("", "secrets", "ns", "a")["data"]["k"], "dg==");
  EXPECT_TRUE(server_->Get("", "secrets", "ns", "c").is_null());

  auto missing = client_.CreateSecrets(s, "src", {"zz"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(
      missing.error().message().starts_with("fail to get secret [zz] in namespace [src]: "));
}

TEST_F(KubeClientTest, TemplatesRenderAndMaskSecrets) {
  Service s = DemoService();
  ASSERT_TRUE(client_.CreateRoleBinding(s));
  EXPECT_EQ(Sent().back(), "POST /apis/rbac.authorization.k8s.io/v1/namespaces/ns/rolebindings");
  EXPECT_EQ(Last().HeaderValue("content-type"), "application/json");
  EXPECT_FALSE(server_->Get("rbac.authorization.k8s.io", "rolebindings", "ns", "demo").is_null());

  auto rendered = client_.RenderTemplate(ServiceData(s), "secret-test.yaml", "secrets");
  ASSERT_TRUE(rendered) << rendered.error().message();
  EXPECT_NE(rendered->find("tok-secret-1"), std::string::npos);
  for (const auto& line : sink_.lines()) {
    for (const char* secret : {"tok-secret-1", "private-secret-2", "docker-secret-3"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
  EXPECT_TRUE(sink_.Contains("RenderTemplate {"));
  EXPECT_TRUE(sink_.Contains("------------------------------------\n"));

  server_->ClearRequests();
  auto missing = client_.CreateByTemplate(ServiceData(s), "ns", "x.yaml", "api/v1", "services");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "fail to read template file [template/x.yaml]: open template/x.yaml: no such file or "
            "directory");
  WriteTemplate("broken.yaml", "a: {{ if }}");
  auto broken =
      client_.UpdateByTemplate(ServiceData(s), "ns", "o", "broken.yaml", "api/v1", "services");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(),
            "fail to parse template file [template/broken.yaml]: template: services:1: missing "
            "value for if");
  WriteTemplate("unknown.yaml", "a: {{ .Nope }}");
  auto unknown = client_.RenderTemplate(ServiceData(s), "unknown.yaml", "services");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().message().starts_with("fail to execute template object: template: "));
  WriteTemplate("bad-yaml.yaml", "a: [1");
  auto yaml = client_.RenderTemplate(ServiceData(s), "bad-yaml.yaml", "services");
  ASSERT_FALSE(yaml);
  EXPECT_TRUE(yaml.error().message().starts_with("convert yaml to json error: "));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(KubeClientTest, CreateObjectMasksSecretDataAtVerbosityFive) {
  FLAGS_v = 5;
  ASSERT_TRUE(client_.CreateObject(
      "ns", "api/v1", "secrets",
      R"({"apiVersion":"v1","kind":"Secret","metadata":{"name":"s"},"data":{"k":"c2VjcmV0"},"stringData":{"p":"pw-clear"}})"));
  FLAGS_v = 0;
  EXPECT_TRUE(sink_.Contains("/api/v1/namespaces/ns/secrets"));
  EXPECT_FALSE(sink_.Contains("c2VjcmV0"));
  EXPECT_FALSE(sink_.Contains("pw-clear"));
  EXPECT_TRUE(sink_.Contains("\"k\":\"***\""));
}

}  // namespace
}  // namespace pkg::vemo
