/*
 * Runs KubeClient against a fake API server and checks three things: the requests it sends, the
 * objects the server then holds, and the lines it logs. The fixture supplies the server, a
 * connected client, a log sink and a template directory. A test usually seeds objects or injects a
 * reply, calls the client, and then looks at Last(), Sent() or the server's store. Ingress tests
 * also let a second writer step in during a request. Many checks concern which API group is used,
 * since that depends on the kind and on the server's version.
 */
#include "pkg/vemo/kube_client.h"

#include <glog/logging.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "build_paths/build_paths.h"
#include "fakes/kube/server.h"
#include "kube/errors.h"
#include "pkg/vemo/kube_fixture.h"

namespace pkg::vemo {
namespace {

using fakes::kube::json;

// The three secrets are distinctive strings, so that the tests can search for them in the log.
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
  // An unreadable kubeconfig leaves the client without a REST client. Below, the failure comes
  // from the version request, which needs the REST client, so there it exists even though
  // initialisation fails.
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
  // The rules are not uniform: "service" adds "-service" to the name, "serviceCRD" uses the name
  // as it is, and "namespace" takes the name and ignores the namespace argument.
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
    // Drops earlier requests, so that the comparison below sees exactly the one made for this
    // kind.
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
  // Kinds are matched exactly, with case and without plurals, and a wrong one is refused before a
  // request goes out.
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
    // Each version needs a new start of the fixture, as the client learns the version when it is
    // initialised. 1.19 is where the ingress moves from extensions/v1beta1 to
    // networking.k8s.io/v1.
    TearDown();
    Start(version);
    (void)client_.GetObject("ns", "ns", "ingress");
    EXPECT_EQ(Sent(), std::vector<std::string>{"GET " + path}) << version;
  }
  // Without InitKubeClient the version is an empty string, and choosing the ingress API fails on
  // parsing it.
  KubeClient empty;
  auto bad = empty.GetObject("ns", "ns", "ingress");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "unsupported kube server version could not parse \"\" as version");
}

TEST_F(KubeClientTest, RawRequestsJoinPrefixesAndPickPatchTypes) {
  // The prefix has a leading slash here and none in the next call; both must give a path with a
  // single one. An empty namespace leaves the "namespaces/<ns>" part out.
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
  // The patch type depends on prefix and resource together: only "services" under the platform's
  // own prefix gets a merge patch. The same resource under api/v1, and "models" under the
  // platform's prefix, get a strategic merge patch.
  const Case cases[] = {
      {"api/v1", "services", "application/strategic-merge-patch+json"},
      {"apis/vemo.example.com/v1", "services", "application/merge-patch+json"},
      {"apis/vemo.example.com/v1", "models", "application/strategic-merge-patch+json"},
  };
  for (const auto& c : cases) {
    (void)client_.UpdateObject("ns", c.prefix, c.resource, "o", "{}");
    // The call's result is dropped because no object "o" is stored; only the request that went out
    // matters. These failures also supply the log lines checked after the loop.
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
  // The second argument, "one" or "two", influences neither the path nor the body: both requests
  // are the same.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/apis/apps.travanta.example.com/v1alpha1/namespaces/ns/broadcastjobs");
  EXPECT_EQ(sent[0].path, sent[1].path);
  EXPECT_EQ(sent[0].body, sent[1].body);
  ASSERT_TRUE(client_.DeleteTravantaBroadcastJob("ns", "j"));
  EXPECT_EQ(Last().method, "DELETE");
  EXPECT_EQ(Last().path, "/apis/apps.travanta.example.com/v1alpha1/namespaces/ns/broadcastjobs/j");
  // Background means that the server removes the job first and its dependents afterwards.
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
  // With no names to copy, not even a read is sent.
  ASSERT_TRUE(client_.CreateSecrets(s, "src", {}));
  EXPECT_TRUE(Sent().empty());
  for (const char* name : {"a", "b", "c"}) {
    server_->Seed({{"apiVersion", "v1"},
                   {"kind", "Secret"},
                   {"metadata", {{"name", name}, {"namespace", "src"}}},
                   {"data", {{"k", "dg=="}}}});
  }
  // "b" already exists in the target namespace. The copy goes through the names in order and stops
  // at the first error, so "a" arrives, "b" gives AlreadyExists and "c" is not copied.
  server_->Seed({{"apiVersion", "v1"},
                 {"kind", "Secret"},
                 {"metadata", {{"name", "b"}, {"namespace", "ns"}}}});
  auto copied = client_.CreateSecrets(s, "src", {"a", "b", "c"});
  ASSERT_FALSE(copied);
  EXPECT_TRUE(kube::IsAlreadyExists(copied.error()));
  EXPECT_EQ(server_->Get("", "secrets", "ns", "a")["data"]["k"], "dg==");
  EXPECT_TRUE(server_->Get("", "secrets", "ns", "c").is_null());

  // A secret missing from the source is reported with its name and the source namespace.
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
  // The rendered text has to contain the real token, or the created object would be useless;
  // masking applies to the log lines alone.
  EXPECT_NE(rendered->find("tok-secret-1"), std::string::npos);
  for (const auto& line : sink_.lines()) {
    for (const char* secret : {"tok-secret-1", "private-secret-2", "docker-secret-3"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
  EXPECT_TRUE(sink_.Contains("RenderTemplate {"));
  EXPECT_TRUE(sink_.Contains("------------------------------------\n"));

  server_->ClearRequests();
  // From here on each call fails one stage later than the one before: reading the file, parsing
  // the template, executing it, and converting the YAML to JSON. The last check of the test shows
  // that none of them got as far as a request.
  auto missing = client_.CreateByTemplate(ServiceData(s), "ns", "x.yaml", "api/v1", "services");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "fail to read template file [template/x.yaml]: open template/x.yaml: no such file or "
            "directory");
  WriteTemplate("broken.yaml", "a: {{ if }}");
  auto broken =
      client_.UpdateByTemplate(ServiceData(s), "ns", "o", "broken.yaml", "api/v1", "services");
  ASSERT_FALSE(broken);
  // The parser calls the template by the resource name, "services", and not by its file name.
  EXPECT_EQ(broken.error().message(),
            "fail to parse template file [template/broken.yaml]: template: services:1: missing "
            "value for if");
  // Parses without trouble, since a field is looked up only when the template runs.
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
  // Turns on detailed logging, at which the request is logged. The flag belongs to the whole
  // process, so it goes back to 0 for the tests that follow.
  FLAGS_v = 5;
  ASSERT_TRUE(client_.CreateObject(
      "ns", "api/v1", "secrets",
      R"({"apiVersion":"v1","kind":"Secret","metadata":{"name":"s"},"data":{"k":"c2VjcmV0"},"stringData":{"p":"pw-clear"}})"));
  FLAGS_v = 0;
  EXPECT_TRUE(sink_.Contains("/api/v1/namespaces/ns/secrets"));
  EXPECT_FALSE(sink_.Contains("c2VjcmV0"));
  EXPECT_FALSE(sink_.Contains("pw-clear"));
  // The key stays readable; only its value is replaced.
  EXPECT_TRUE(sink_.Contains("\"k\":\"***\""));
}

// Annotation keys under which the client keeps traffic weights, mirror targets and mirror ratios
// on an ingress.
constexpr char kWeightKey[] = "workflow.vemo.example.com/service-weight";
constexpr char kMirrorKey[] = "workflow.vemo.example.com/service-mirror";
constexpr char kRatioKey[] = "workflow.vemo.example.com/service-mirror-ratio";

// The ingress carries the name of its namespace, because the client looks it up that way: one
// ingress per namespace, shared by the services in it.
json Ingress(const std::string& ns, const std::string& api, json rules) {
  return {{"apiVersion", api},
          {"kind", "Ingress"},
          {"metadata", {{"name", ns}, {"namespace", ns}}},
          {"spec", {{"rules", rules}}}};
}

json VemoService(const std::string& ns, const std::string& name) {
  return {{"apiVersion", "vemo.example.com/v1"},
          {"kind", "Service"},
          {"metadata", {{"name", name}, {"namespace", ns}}}};
}

// The least a call needs: a namespace and a name, used both as KubeName and as ServiceName.
Service Record(const std::string& ns, const std::string& kube_name) {
  Service s;
  s.Namespace = ns;
  s.KubeName = kube_name;
  s.ServiceName = kube_name;
  return s;
}

class IngressTest : public KubeClientTest {
 protected:
  // Sets up a release: a stable service and its beta in one namespace, behind an ingress with two
  // hosts, so that a change made to just one rule is noticed.
  void SeedRelease(const std::string& api) {
    server_->Seed(Ingress("demo", api, json::array({{{"host", "h"}}, {{"host", "g"}}})));
    server_->Seed(VemoService("demo", "demo"));
    server_->Seed(VemoService("demo", "demo-beta"));
  }
  json Stored(const std::string& ns) { return server_->Get("extensions", "ingresses", ns, ns); }

  // Has another writer set the ingress's annotations while the request of
  // method and path waits for its answer.
  void WriteDuring(const std::string& method, const std::string& path, const std::string& ns,
                   json annotations) {
    // The hook runs after this function has returned, so it captures the namespace and the
    // annotations by value.
    server_->Inject({.method = method, .path = path, .before = [this, ns, annotations] {
                       auto ingresses = client_.GetKubeClientSet()->Resource(
                           resources::kExtensionsIngresses, ns);
                       // Reads the current object and sends it back whole, so that the writer's
                       // own update carries the latest resource version and is accepted.
                       auto ingress = ingresses.Get(ns);
                       ASSERT_TRUE(ingress);
                       (*ingress)["metadata"]["annotations"] = annotations;
                       auto updated = ingresses.Update(*ingress);
                       ASSERT_TRUE(updated) << updated.error().message();
                     }});
  }
};

// (path, backend) of every path of every rule, as the networking API writes them.
std::vector<std::pair<std::string, std::string>> Paths(const json& ingress) {
  std::vector<std::pair<std::string, std::string>> out;
  // Each rule must have http.paths: looking up a missing key in a const json object is undefined.
  // The backend's shape tells the APIs apart, with service.name in networking and serviceName in
  // extensions.
  for (const auto& rule : ingress["spec"]["rules"]) {
    for (const auto& p : rule["http"]["paths"]) {
      const auto& b = p["backend"];
      out.emplace_back(p["path"], b.contains("service") ? b["service"]["name"] : b["serviceName"]);
    }
  }
  return out;
}

TEST_F(IngressTest, ReleaseSplitsTrafficOnBothApis) {
  for (const std::string version : {"v1.18.8", "v1.19.0"}) {
    TearDown();
    Start(version);
    // Seeded in the older form for both versions, so on v1.19.0 the client has to send the
    // networking form for an object first stored as extensions.
    SeedRelease("extensions/v1beta1");
    Service beta = Record("demo", "demo-beta");
    ASSERT_TRUE(client_.ModifyIngressForRelease(beta, 30)) << version;
    const bool networking = version == "v1.19.0";
    const auto sent = server_->requests();
    EXPECT_EQ(sent.back().method, "PUT");
    EXPECT_EQ(sent.back().path, networking
                                    ? "/apis/networking.k8s.io/v1/namespaces/demo/ingresses/demo"
                                    : "/apis/extensions/v1beta1/namespaces/demo/ingresses/demo");
    json ingress = json::parse(sent.back().body);
    // The beta gets the weight asked for and the stable service the rest, 100 - 30 = 70.
    EXPECT_EQ(ingress["metadata"]["annotations"][kWeightKey],
              "demo-service:70,demo-beta-service:30");
    using P = std::vector<std::pair<std::string, std::string>>;
    // Both services share one path, and the annotation divides the traffic between them. The pair
    // is expected twice, once for each host.
    const P split = {{"/api/predict/demo", "demo-service"},
                     {"/api/predict/demo", "demo-beta-service"}};
    P both = split;
    both.insert(both.end(), split.begin(), split.end());
    EXPECT_EQ(Paths(ingress), both);
    EXPECT_TRUE(
        sink_.Has("Split serviceModel demo-beta traffic with weights "
                  "demo-service:70,demo-beta-service:30"));

    ASSERT_TRUE(client_.ModifyIngressForRelease(beta, 100));
    ingress = json::parse(server_->requests().back().body);
    // At 100 there is nothing left to split, so the annotation is emptied. The stable path now
    // leads to the beta as well, and the beta gains a path of its own, spelt with an underscore.
    EXPECT_EQ(ingress["metadata"]["annotations"][kWeightKey], "");
    const P full = {{"/api/predict/demo_beta", "demo-beta-service"},
                    {"/api/predict/demo", "demo-beta-service"}};
    EXPECT_EQ(Paths(ingress), (P{full[0], full[1], full[0], full[1]}));
    const json& path = ingress["spec"]["rules"][0]["http"]["paths"][0];
    if (networking) {
      // The networking API needs a path type and nests the port under service; extensions has a
      // plain servicePort.
      EXPECT_EQ(path["pathType"], "ImplementationSpecific");
      EXPECT_EQ(path["backend"]["service"]["port"]["number"], 80);
    } else {
      EXPECT_EQ(path["backend"]["servicePort"], 80);
    }

    server_->ClearRequests();
    // The range is checked before anything is read or written.
    auto refused = client_.ModifyIngressForRelease(beta, 120);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "weight should be in [0, 100]");
    EXPECT_TRUE(server_->requests().empty());
  }
}

TEST_F(IngressTest, ReleaseKeepsAWriteMadeBetweenReadAndUpdate) {
  SeedRelease("extensions/v1beta1");
  // Another writer changes the ingress while the service list is read.
  WriteDuring("GET", "/apis/vemo.example.com/v1/namespaces/demo/services", "demo",
              {{kMirrorKey, "kept"}});
  ASSERT_TRUE(client_.ModifyIngressForRelease(Record("demo", "demo-beta"), 30));
  const json annotations = Stored("demo")["metadata"]["annotations"];
  // The other writer's key and the new weights must both be there; an update built from an older
  // copy would lose the first.
  EXPECT_EQ(annotations[kMirrorKey], "kept");
  EXPECT_EQ(annotations[kWeightKey], "demo-service:70,demo-beta-service:30");
}

TEST_F(IngressTest, MirrorSetsAndRemovesKeys) {
  server_->Seed(Ingress("na", "extensions/v1beta1", json::array({{{"host", "h"}}})));
  Service a = Record("na", "a");
  // Each target becomes one "source:namespace/target" entry, joined by commas, and the ratio is
  // kept under a key of its own.
  ASSERT_TRUE(client_.ModifyIngressForMirror(a, {Record("nb", "b"), Record("nc", "c")}, 5));
  json annotations = Stored("na")["metadata"]["annotations"];
  EXPECT_EQ(annotations[kMirrorKey], "a-service:nb/b-service,a-service:nc/c-service");
  EXPECT_EQ(annotations[kRatioKey], "a-service:5");
  // No targets and a ratio of 0 end the mirroring: both keys are removed, not left with empty
  // values.
  ASSERT_TRUE(client_.ModifyIngressForMirror(a, {}, 0));
  annotations = Stored("na")["metadata"]["annotations"];
  EXPECT_FALSE(annotations.contains(kMirrorKey));
  EXPECT_FALSE(annotations.contains(kRatioKey));

  // A version older than the stored one is refused with the conflict.
  WriteDuring("PUT", "/apis/extensions/v1beta1/namespaces/na/ingresses/na", "na", {{"x", "y"}});
  auto stale = client_.ModifyIngressForMirror(a, {Record("nb", "b")}, 1);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(kube::IsConflict(stale.error()));
  EXPECT_TRUE(stale.error().message().starts_with(
      "fail to modify ingress for [a]: Operation cannot be fulfilled on ingresses.extensions"))
      << stale.error().message();

  auto missing = client_.ModifyIngressForMirror(Record("none", "a"), {}, 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "ingress [none] not found");
}

TEST_F(IngressTest, AddAndDeletePaths) {
  // One host has no http section yet and the other already has a path to the same backend, so
  // adding has to create the list in one case and extend it in the other.
  server_->Seed(Ingress(
      "ns", "extensions/v1beta1",
      json::array(
          {{{"host", "h"}},
           {{"host", "g"},
            {"http",
             {{"paths",
               {{{"path", "/x"},
                 {"backend", {{"serviceName", "demo-service"}, {"servicePort", 80}}}}}}}}}})));
  Service demo = Record("ns", "demo");
  demo.ServiceName = "demo-svc";
  ASSERT_TRUE(client_.AddServiceToIngress(demo));
  // Adding a service again changes nothing: each host still has one such path, placed before "/x".
  // The path uses ServiceName, demo-svc, while the backend uses KubeName.
  ASSERT_TRUE(client_.AddServiceToIngress(demo));
  EXPECT_EQ(Paths(Stored("ns")), (std::vector<std::pair<std::string, std::string>>{
                                     {"/api/predict/demo-svc", "demo-service"},
                                     {"/api/predict/demo-svc", "demo-service"},
                                     {"/x", "demo-service"}}));
  ASSERT_TRUE(client_.DeleteServiceIngressRule(demo));
  const json stored = Stored("ns");
  // "/x" stays although it leads to the same backend, so paths are removed by their path and not
  // by their service.
  EXPECT_EQ(Paths(stored),
            (std::vector<std::pair<std::string, std::string>>{{"/x", "demo-service"}}));
  EXPECT_EQ(stored["metadata"]["annotations"][kWeightKey], "");

  server_->Seed(Ingress("bare", "extensions/v1beta1", json::array()));
  server_->ClearRequests();
  for (auto r : {client_.AddServiceToIngress(Record("bare", "a")),
                 client_.DeleteServiceIngressRule(Record("bare", "a"))}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "ingress [bare] has no rules");
  }
  // Only reads went out, so an ingress without rules is never written back.
  for (const auto& r : server_->requests()) EXPECT_EQ(r.method, "GET");
}

// Builds a deployment with old values for image, tolerations and node selector, so that a test can
// tell replaced from kept. Null annotations leave the key out of the pod metadata altogether.
json Deployment(const std::string& ns, const std::string& name, json annotations, json requests) {
  json pod_meta = annotations.is_null() ? json::object() : json{{"annotations", annotations}};
  return {
      {"apiVersion", "extensions/v1beta1"},
      {"kind", "Deployment"},
      {"metadata", {{"name", name}, {"namespace", ns}}},
      {"spec",
       {{"replicas", 1},
        {"template",
         {{"metadata", pod_meta},
          {"spec",
           {{"initContainers", {{{"name", "init"}, {"image", "old"}}}},
            {"tolerations", {{{"key", "other"}, {"operator", "Exists"}}}},
            {"nodeSelector", {{"other", "x"}}},
            {"containers",
             {{{"name", "main"}, {"image", "m"}, {"resources", {{"requests", requests}}}}}}}}}}}}};
}

TEST_F(KubeClientTest, UpdateDeploymentPatchesFromTheRecord) {
  Service s = Record("ns", "d");
  s.Instance = 3;
  // Ends in "-vpc" twice to show that exactly one is taken off: img-vpc-vpc becomes img-vpc.
  s.Image = "reg/img-vpc-vpc:1";
  s.CpuRequest = 500;
  s.Memory = 1024;
  s.CPU = 2;
  s.GPU = 1;
  s.Resource = "group-a";
  server_->Seed(Deployment("ns", "d", json::object({{"x", "y"}}), json::object()));
  // The flag decides whether the init containers get the new image; with false, in the second case
  // below, the image stays "old".
  ASSERT_TRUE(client_.UpdateDeployment(s, true));
  EXPECT_EQ(Last().method, "PATCH");
  EXPECT_EQ(Last().HeaderValue("Content-Type"), "application/json-patch+json");
  EXPECT_TRUE(Last().body.starts_with("[\n  {\n    \""));
  EXPECT_TRUE(sink_.Contains("deployment update patch: \n["));
  json d = server_->Get("apps", "deployments", "ns", "d");
  const json& spec = d["spec"]["template"]["spec"];
  EXPECT_EQ(d["spec"]["replicas"], 3);
  EXPECT_EQ(spec["initContainers"][0]["image"], "reg/img-vpc:1");
  const json& annotations = d["spec"]["template"]["metadata"]["annotations"];
  // The init containers are repeated as JSON text in two annotations, alpha and beta, which must
  // agree with the image in the spec.
  EXPECT_EQ(
      json::parse(
          annotations["pod.alpha.kubernetes.io/init-containers"].get<std::string>())[0]["image"],
      "reg/img-vpc:1");
  EXPECT_EQ(annotations["pod.beta.kubernetes.io/init-containers"],
            annotations["pod.alpha.kubernetes.io/init-containers"]);
  const json& res = spec["containers"][0]["resources"];
  EXPECT_EQ(res["requests"]["cpu"], "500m");
  // 1024 stands for 1024M, that is 1024000000 bytes. With no earlier quantity it is written in
  // binary units: 1024000000 / 1024 = 1000000Ki.
  EXPECT_EQ(res["requests"]["memory"], "1000000Ki");
  EXPECT_EQ(res["limits"]["cpu"], "2");
  EXPECT_EQ(res["limits"]["alpha.kubernetes.io/nvidia-gpu"], "1");
  // The list is replaced as a whole: the seeded toleration "other" is gone, and so is the seeded
  // node selector.
  EXPECT_EQ(
      spec["tolerations"],
      json::parse(
          R"([{"effect":"NoSchedule","key":"private.workflow.vemo.example.com","operator":"Equal","value":"group-a"}])"));
  EXPECT_EQ(spec["nodeSelector"], json({{"az.workflow.vemo.example.com", "group-a"}}));

  // A decimal quantity keeps its format; no Resource removes every toleration.
  server_->Seed(Deployment("ns", "e", nullptr, {{"memory", "1G"}}));
  Service e = s;
  e.KubeName = "e";
  e.Resource = "";
  ASSERT_TRUE(client_.UpdateDeployment(e, false));
  d = server_->Get("apps", "deployments", "ns", "e");
  EXPECT_EQ(d["spec"]["template"]["spec"]["containers"][0]["resources"]["requests"]["memory"],
            "1024M");
  EXPECT_FALSE(d["spec"]["template"]["spec"].contains("tolerations"));
  EXPECT_FALSE(d["spec"]["template"]["spec"].contains("nodeSelector"));
  EXPECT_EQ(d["spec"]["template"]["spec"]["initContainers"][0]["image"], "old");
  EXPECT_FALSE(d["spec"]["template"]["metadata"].contains("annotations"));

  // A new GPU entry has no format and is written in exponent form; an
  // existing one keeps its own.
  server_->Seed(Deployment("ns", "f", nullptr, {{"alpha.kubernetes.io/nvidia-gpu", "2"}}));
  Service f = e;
  f.KubeName = "f";
  // A thousand shows the difference in format: the existing request "2" becomes "1k", while the
  // new limit is written "1e3".
  f.GPU = 1000;
  ASSERT_TRUE(client_.UpdateDeployment(f, false));
  d = server_->Get("apps", "deployments", "ns", "f");
  const json& gpu = d["spec"]["template"]["spec"]["containers"][0]["resources"];
  EXPECT_EQ(gpu["requests"]["alpha.kubernetes.io/nvidia-gpu"], "1k");
  EXPECT_EQ(gpu["limits"]["alpha.kubernetes.io/nvidia-gpu"], "1e3");

  auto missing = client_.UpdateDeployment(Record("ns", "none"), false);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("fail to get deployment: "));
}

TEST_F(KubeClientTest, ScalesCountsAndDeletes) {
  server_->Seed(Deployment("ns", "d", nullptr, json::object()));
  auto count = client_.GetDeploymentCount("ns");
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 1);
  EXPECT_EQ(*client_.GetDeploymentCount("empty"), 0);
  EXPECT_TRUE(sink_.Has("deployment count of apps/v1 is: 0"));
  ASSERT_TRUE(client_.ScaleDeployment(Record("ns", "d"), 4));
  EXPECT_EQ(server_->Get("apps", "deployments", "ns", "d")["spec"]["replicas"], 4);

  // Deleting through extensions/v1beta1 fails, and the client then tries apps/v1beta1, which
  // succeeds.
  server_->Inject({.method = "DELETE",
                   .path = "/apis/extensions/v1beta1/namespaces/ns/deployments/d",
                   .status = 500});
  ASSERT_TRUE(client_.DeleteDeployment(Record("ns", "d")));
  EXPECT_EQ(Last().path, "/apis/apps/v1beta1/namespaces/ns/deployments/d");
  EXPECT_TRUE(sink_.Has("Start deleting deployment [d]"));
  // The deployment is already gone. Not finding it counts as success, so a delete can be repeated,
  // and the same holds for services and namespaces below.
  ASSERT_TRUE(client_.DeleteDeployment(Record("ns", "d")));
  EXPECT_TRUE(sink_.Has("delete deployment [d] but not found, skip"));
  ASSERT_TRUE(client_.DeleteService(Record("ns", "d")));
  EXPECT_EQ(Last().path, "/api/v1/namespaces/ns/services/d-service");
  EXPECT_TRUE(sink_.Has("delete service [d] but not found, skip"));
  ASSERT_TRUE(client_.DeleteNamespace(Record("x", "d")));
  EXPECT_TRUE(sink_.Has("delete namespace [x], but not found, skip"));
  EXPECT_EQ(
      Last().body,
      R"({"kind":"DeleteOptions","apiVersion":"v1","gracePeriodSeconds":0,"propagationPolicy":"Background"})");
  // Only "not found" is forgiven; any other failure of the namespace delete reaches the caller.
  server_->Inject({.method = "DELETE", .path = "/api/v1/namespaces/x", .status = 500});
  auto failed = client_.DeleteNamespace(Record("x", "d"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("fail to delete namespace [x]: "));
}

Service ExampleService() {
  Service s = DemoService();
  s.Namespace = "demo-ns";
  s.KubeName = "demo-beta";
  s.Image = "registry.example.com/demo:1";
  s.Instance = 2;
  s.CPU = 2;
  s.CpuRequest = 500;
  s.Memory = 1024;
  s.GPU = 1;
  s.Resource = "group-a";
  // The empty entry in the middle has to be skipped by the templates, which should yield two
  // domains.
  s.Domains = {"a.example.com", "", "b.example.com"};
  crd::Container c;
  c.Name = "main";
  c.Port = 9000;
  c.Args = std::vector<std::string>{"--port", "9000"};
  c.Env = std::vector<crd::EnvVar>{{"MODE", "serve"}};
  s.Containers = {c};
  s.AutoScaler.MaxReplica = 5;
  return s;
}

TEST_F(KubeClientTest, ExampleTemplatesMakeTheirObjects) {
  // Puts the example templates into the directory the client reads from; overwrite_existing lets
  // them replace a fixture template of the same name.
  std::filesystem::copy(
      SourcePath(VEMO_EXAMPLE_TEMPLATES), dir_ / "template",
      std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
  const Service s = ExampleService();
  // One set of data feeds every template, so the objects checked below agree on names, namespace
  // and ports.
  const TemplateData data = ServiceData(s);
  auto created = client_.CreateDeployment(data, s.Namespace);
  ASSERT_TRUE(created) << created.error().message();
  ASSERT_TRUE(client_.CreateService(data, s.Namespace));
  ASSERT_TRUE(client_.CreateIngress(data, s.Namespace));
  ASSERT_TRUE(client_.CreateAutoScaler(data, s.Namespace));
  ASSERT_TRUE(client_.CreateRoleBinding(s));
  ASSERT_TRUE(client_.CreateByTemplate(data, s.Namespace, "vemoservice.yaml", PlatformPrefix(),
                                       "services"));
  // Must follow the creation above, because a patch needs an existing object.
  ASSERT_TRUE(client_.UpdateByTemplate(data, s.Namespace, s.KubeName, "vemoservice-patch.yaml",
                                       PlatformPrefix(), "services"));

  const json d = server_->Get("apps", "deployments", "demo-ns", "demo-beta");
  const json& pod = d["spec"]["template"]["spec"];
  EXPECT_EQ(d["spec"]["replicas"], 2);
  EXPECT_EQ(pod["initContainers"][0]["args"], json({"a.example.com", "b.example.com"}));
  EXPECT_EQ(pod["containers"][0]["image"], "registry.example.com/demo:1");
  EXPECT_EQ(pod["containers"][0]["args"], json({"--port", "9000"}));
  EXPECT_EQ(pod["containers"][0]["env"][0]["value"], "serve");
  EXPECT_EQ(pod["containers"][0]["resources"]["limits"]["cpu"], "2");
  EXPECT_EQ(pod["nodeSelector"]["az.workflow.vemo.example.com"], "group-a");
  // The service's target port is the Port of the record's container.
  EXPECT_EQ(server_->Get("", "services", "demo-ns",
                         "demo-beta-service")["spec"]["ports"][0]["targetPort"],
            9000);
  const json ingress = server_->Get("extensions", "ingresses", "demo-ns", "demo-ns");
  EXPECT_EQ(ingress["spec"]["rules"].size(), 2u);
  // The path comes from the namespace, with its hyphen turned into an underscore: demo-ns gives
  // demo_ns.
  EXPECT_EQ(ingress["spec"]["rules"][0]["http"]["paths"][0]["path"], "/api/predict/demo_ns");
  EXPECT_EQ(server_->Get("autoscaling", "horizontalpodautoscalers", "demo-ns",
                         "demo-beta")["spec"]["maxReplicas"],
            5);
  const json crd = server_->Get("vemo.example.com", "services", "demo-ns", "demo-beta");
  EXPECT_EQ(crd["spec"]["containers"][0]["port"], 9000);
  EXPECT_EQ(crd["spec"]["dockerAuth"], "docker-secret-3");
  // The stored object holds the docker credential in full, but no log line from rendering or
  // sending it may.
  for (const auto& line : sink_.lines()) EXPECT_EQ(line.find("docker-secret-3"), std::string::npos);
}

}  // namespace
}  // namespace pkg::vemo
