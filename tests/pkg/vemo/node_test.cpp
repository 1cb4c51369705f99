/*
 * Checks how the client lists, describes, edits and deletes cluster nodes, and how it reports and
 * kills the pods on them. Small builders make node and pod JSON, which the tests seed into the
 * fixture's server before calling the client. Results are then compared three ways: the value
 * returned, the requests recorded, and the object the server now holds. Edits are a GET followed
 * by a PUT of the whole node, so version conflicts are tested both by an injected 409 and by a
 * real competing write.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/env.h"
#include "kube/errors.h"
#include "pkg/vemo/kube_client.h"
#include "pkg/vemo/kube_fixture.h"

namespace pkg::vemo {
namespace {

using fakes::kube::json;

// The node label that carries the resource group; the taint under kTaintKey holds the same group
// name, and the tests expect the two to change together.
constexpr char kGroupLabel[] = "az.workflow.vemo.example.com";
constexpr char kTaintKey[] = "private.workflow.vemo.example.com";
// Set from the TENANT_NAME environment variable by SetNodeResource, and left out when that
// variable is unset.
constexpr char kTenantLabel[] = "tenant-id.workflow.vemo.example.com";

json Node(const std::string& name, json status, json spec = json::object(),
          json labels = json::object()) {
  json meta = {{"name", name}};
  // An empty label set is left out altogether, so a test can cover a node whose metadata has no
  // "labels" member.
  if (!labels.empty()) meta["labels"] = labels;
  return {{"apiVersion", "v1"},
          {"kind", "Node"},
          {"metadata", meta},
          {"spec", spec},
          {"status", status}};
}

// The Ready condition comes second on purpose of the checks: with "True", code that looked at the
// first condition instead of searching by type would report the node as not ready. The times are
// in UTC, which the detail test relies on.
json Ready(const char* status) {
  return json::array({{{"type", "MemoryPressure"}, {"status", "False"}},
                      {{"type", "Ready"},
                       {"status", status},
                       {"reason", "KubeletReady"},
                       {"message", "kubelet is posting ready status"},
                       {"lastHeartbeatTime", "2022-04-07T01:40:11Z"},
                       {"lastTransitionTime", "2022-04-06T00:00:00Z"}}});
}

class NodeTest : public KubeClientTest {
 protected:
  // Three nodes with less and less data: n1 has all the fields the views use, n2 lacks addresses,
  // labels and a provider ID, and n3 has an empty status. n2 and n3 are also unschedulable.
  void SeedNodes() {
    server_->Seed(
        Node("n1",
             {{"conditions", Ready("True")},
              {"addresses", json::array({{{"type", "Hostname"}, {"address", "h1"}},
                                         {{"type", "InternalIP"}, {"address", "10.0.0.1"}},
                                         {{"type", "InternalIP"}, {"address", "10.0.0.2"}}})},
              {"allocatable", {{"cpu", "7800m"}, {"memory", "524788Ki"}, {"nvidia.com/gpu", "2"}}},
              {"capacity", {{"cpu", "8"}, {"memory", "1024Mi"}, {"pods", "110"}}},
              {"nodeInfo",
               {{"kubeletVersion", "v1.20.4"}, {"kernelVersion", "5.10"}, {"osImage", "Debian"}}}},
             {{"providerID", "cloud:///zone/i-1"},
              {"podCIDR", "172.16.0.0/24"},
              {"taints", json::array({{{"key", "a"}, {"value", "1"}, {"effect", "NoExecute"}}})}},
             {{kGroupLabel, "rg1"}}));
    server_->Seed(Node(
        "n2",
        {{"conditions", Ready("False")}, {"allocatable", {{"cpu", "3500m"}, {"memory", "1023Ki"}}}},
        {{"unschedulable", true}}));
    server_->Seed(Node("n3", json::object(), {{"unschedulable", true}}));
  }
  // Nodes belong to the core API group and to no namespace, hence the two empty strings. The
  // result is null for a deleted node.
  json Stored(const std::string& name) { return server_->Get("", "nodes", "", name); }
};

TEST_F(NodeTest, ListNodesRoundsQuantitiesAndFallsBack) {
  SeedNodes();
  auto nodes = client_.ListNodes();
  ASSERT_TRUE(nodes) << nodes.error().message();
  ASSERT_EQ(nodes->size(), 3u);
  const NodeInfo& n1 = (*nodes)[0];
  EXPECT_EQ(n1.Name, "n1");
  EXPECT_EQ(n1.Status, "Ready");
  // n1 has a Hostname and two InternalIP addresses; the first InternalIP is the one reported.
  EXPECT_EQ(n1.InternalIp, "10.0.0.1");
  EXPECT_EQ(n1.Resource, "rg1");
  // CPU is rounded up to whole cores: 7800m becomes 8 here, and 3500m becomes 4 for n2.
  EXPECT_EQ(n1.Cpu, 8);
  EXPECT_EQ(n1.Gpu, 2);
  // Memory is whole Mi of the allocatable amount, rounded down: 524788Ki / 1024 is about 512.5,
  // giving 512. The capacity of 1024Mi is not used. On n2, 1023Ki falls just short of 1Mi and
  // gives 0.
  EXPECT_EQ(n1.Memory, 512);
  EXPECT_EQ(n1.ProviderId, "cloud:///zone/i-1");
  EXPECT_EQ(n1.KubeletVersion, "v1.20.4");
  EXPECT_FALSE(n1.UpdateTime.IsZero());
  const NodeInfo& n2 = (*nodes)[1];
  // The list shows plain "NotReady" although n2 is unschedulable; the detail view adds a suffix
  // for that.
  EXPECT_EQ(n2.Status, "NotReady");
  EXPECT_EQ(n2.InternalIp, "");
  EXPECT_EQ(n2.Resource, "");
  EXPECT_EQ(n2.Cpu, 4);
  EXPECT_EQ(n2.Gpu, 0);
  EXPECT_EQ(n2.Memory, 0);
  // Without a provider ID the node's own name stands in, while a missing address or group stays
  // empty.
  EXPECT_EQ(n2.ProviderId, "n2");
  EXPECT_EQ((*nodes)[2].Status, "NotReady");
  EXPECT_EQ((*nodes)[2].Cpu, 0);
  EXPECT_EQ(Sent(), std::vector<std::string>{"GET /api/v1/nodes"});
}

TEST_F(NodeTest, NodeDetailView) {
  SeedNodes();
  base::FakeClock clock;
  // A fixed zone of UTC+8 makes the formatted times independent of the machine: 01:40:11Z must
  // appear as 09:40:11.
  clock.SetZone({"CST", std::chrono::hours(8)});
  base::ScopedClock use(clock);
  auto n1 = client_.GetNodeDetail("n1");
  ASSERT_TRUE(n1) << n1.error().message();
  EXPECT_EQ((*n1)["name"], "n1");
  EXPECT_EQ((*n1)["status"], "Ready");
  EXPECT_EQ((*n1)["resourceGroup"], "rg1");
  EXPECT_EQ((*n1)["labels"], json({{kGroupLabel, "rg1"}}));
  EXPECT_EQ((*n1)["annotations"], json::object());
  EXPECT_EQ((*n1)["podCidr"], "172.16.0.0/24");
  EXPECT_EQ((*n1)["taints"], json({"a=1:NoExecute"}));
  // Quantities are printed in their canonical form, so the seeded 1024Mi comes back as 1Gi, while
  // "8" and "110" stay as they are.
  EXPECT_EQ((*n1)["capacity"], json({{"cpu", "8"}, {"memory", "1Gi"}, {"pods", "110"}}));
  EXPECT_EQ((*n1)["kernelVersion"], "5.10");
  EXPECT_EQ((*n1)["kubeletVersion"], "v1.20.4");
  EXPECT_EQ((*n1)["osImage"], "Debian");
  ASSERT_EQ((*n1)["conditions"].size(), 2u);
  // Compared by content: a view keeps its members in the order it made them.
  EXPECT_EQ(json((*n1)["conditions"][1]), json({{"lastHeartTime", "2022-04-07 09:40:11"},
                                                {"lastTransitionTime", "2022-04-06 08:00:00"},
                                                {"type", "Ready"},
                                                {"status", "True"},
                                                {"reason", "KubeletReady"},
                                                {"message", "kubelet is posting ready status"}}));
  // Both nodes are unschedulable, but only n2 has a Ready condition, and only n2 gets the
  // "-SchedulingDisabled" suffix. A missing group is shown as "-" here, where ListNodes leaves it
  // empty.
  const struct {
    const char* node;
    const char* status;
  } cases[] = {{"n2", "NotReady-SchedulingDisabled"}, {"n3", "NotReady"}};
  for (const auto& c : cases) {
    auto view = client_.GetNodeDetail(c.node);
    ASSERT_TRUE(view) << c.node;
    EXPECT_EQ((*view)["status"], c.status) << c.node;
    EXPECT_EQ((*view)["resourceGroup"], "-") << c.node;
  }
  auto missing = client_.GetNodeDetail("zz");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Failed to get node info: nodes \"zz\" not found");
  // The added prefix changes the text only; the error must still be recognised as not found.
  EXPECT_TRUE(kube::IsNotFound(missing.error()));
}

// The node must have spec.taints, because a lookup on a const value does not create a missing
// member.
json Taints(const json& node) { return node["spec"]["taints"]; }

TEST_F(NodeTest, ResourceGroupChangesDiffer) {
  // Two taints share the group key, with an unrelated one between them, so the result shows which
  // matches a method touches and where it puts the new taint.
  const json two = json::array({{{"key", kTaintKey}, {"value", "old1"}, {"effect", "NoExecute"}},
                                {{"key", "keep"}, {"value", "k"}, {"effect", "NoSchedule"}},
                                {{"key", kTaintKey}, {"value", "old2"}, {"effect", "NoSchedule"}}});
  server_->Seed(Node("a", json::object(), {{"taints", two}}));
  server_->Seed(Node("b", json::object(), {{"taints", two}}));
  const std::string version = Stored("a")["metadata"]["resourceVersion"];
  server_->ClearRequests();
  ASSERT_TRUE(client_.UpdateNodeResourceGroup("a", "rg"));
  EXPECT_EQ(Sent(), (std::vector<std::string>{"GET /api/v1/nodes/a", "PUT /api/v1/nodes/a"}));
  // The PUT must carry the version that was read, so that a concurrent change is refused instead
  // of overwritten.
  EXPECT_EQ(json::parse(Last().body)["metadata"]["resourceVersion"], version);
  // UpdateNodeResourceGroup drops both old group taints and appends one new NoSchedule taint after
  // the ones it keeps.
  EXPECT_EQ(Taints(Stored("a")),
            json::array({{{"key", "keep"}, {"value", "k"}, {"effect", "NoSchedule"}},
                         {{"key", kTaintKey}, {"value", "rg"}, {"effect", "NoSchedule"}}}));
  EXPECT_EQ(Stored("a")["metadata"]["labels"], json({{kGroupLabel, "rg"}}));

  // The override stays in force to the end of the test, which lets the last part unset the tenant
  // through the same object.
  base::MapEnvironment env(std::map<std::string, std::string>{{"TENANT_NAME", "acme"}});
  base::ScopedEnvironment use(env);
  ASSERT_TRUE(client_.SetNodeResource("b", "rg"));
  // SetNodeResource changes just the first match: "old1" becomes "rg" and its effect turns from
  // NoExecute to NoSchedule, while the later duplicate "old2" stays.
  EXPECT_EQ(Taints(Stored("b")),
            json::array(
                {{{"key", kTaintKey}, {"value", "rg"}, {"effect", "NoSchedule"}}, two[1], two[2]}));
  EXPECT_EQ(Stored("b")["metadata"]["labels"], json({{kGroupLabel, "rg"}, {kTenantLabel, "acme"}}));

  ASSERT_TRUE(client_.RemoveNodeResourceGroup("b"));
  // Removal takes out both taints with the group key, "rg" as well as the leftover "old2". The
  // group label goes too, but the tenant label remains.
  EXPECT_EQ(Taints(Stored("b")), json::array({two[1]}));
  EXPECT_EQ(Stored("b")["metadata"]["labels"], json({{kTenantLabel, "acme"}}));

  // Without taints or labels, and without a tenant.
  env.Unset("TENANT_NAME");
  server_->Seed(Node("c", json::object()));
  ASSERT_TRUE(client_.SetNodeResource("c", "rg"));
  EXPECT_EQ(Taints(Stored("c")),
            json::array({{{"key", kTaintKey}, {"value", "rg"}, {"effect", "NoSchedule"}}}));
  EXPECT_EQ(Stored("c")["metadata"]["labels"], json({{kGroupLabel, "rg"}}));
}

TEST_F(NodeTest, SchedulingAnnotationsAndReadErrors) {
  server_->Seed(Node("a", json::object()));
  ASSERT_TRUE(client_.CordonNode("a"));
  EXPECT_EQ(Stored("a")["spec"]["unschedulable"], true);
  ASSERT_TRUE(client_.UnCordonNode("a"));
  // Uncordoning stores an explicit false and does not remove the field.
  EXPECT_EQ(Stored("a")["spec"]["unschedulable"], false);
  ASSERT_TRUE(client_.DisableNode("a"));
  EXPECT_EQ(Stored("a")["spec"]["unschedulable"], true);

  ASSERT_TRUE(client_.SetNodeAnnotation("a", "k", "v"));
  EXPECT_EQ(Stored("a")["metadata"]["annotations"], json({{"k", "v"}}));
  // An empty value means removal: the key disappears and an empty annotations object is left.
  // Repeating the call on the absent key still succeeds.
  ASSERT_TRUE(client_.SetNodeAnnotation("a", "k", ""));
  EXPECT_EQ(Stored("a")["metadata"]["annotations"], json::object());
  ASSERT_TRUE(client_.SetNodeAnnotation("a", "k", ""));

  using Change = base::Result<void> (*)(const KubeClient&);
  // Whether a failed read gets the "Failed to get node info: " prefix differs between methods, and
  // this table pins it for each one listed. The lambdas capture nothing, so they convert to the
  // plain function pointer type Change.
  const struct {
    const char* name;
    Change change;
    bool wrapped;
  } cases[] = {
      {"CordonNode", [](const KubeClient& c) { return c.CordonNode("zz"); }, true},
      {"UnCordonNode", [](const KubeClient& c) { return c.UnCordonNode("zz"); }, true},
      {"UpdateNodeResourceGroup",
       [](const KubeClient& c) { return c.UpdateNodeResourceGroup("zz", "g"); }, true},
      {"RemoveNodeResourceGroup",
       [](const KubeClient& c) { return c.RemoveNodeResourceGroup("zz"); }, true},
      {"DisableNode", [](const KubeClient& c) { return c.DisableNode("zz"); }, false},
      {"SetNodeResource", [](const KubeClient& c) { return c.SetNodeResource("zz", "g"); }, false},
      {"SetNodeAnnotation", [](const KubeClient& c) { return c.SetNodeAnnotation("zz", "k", "v"); },
       false},
  };
  for (const auto& c : cases) {
    auto r = c.change(client_);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(),
              std::string(c.wrapped ? "Failed to get node info: " : "") + "nodes \"zz\" not found")
        << c.name;
  }

  // Only the PUT is matched, so the GET before it succeeds and the conflict arises at the write.
  // It must reach the caller as a conflict, with the server's message unchanged.
  server_->Inject({.method = "PUT", .path = "/api/v1/nodes/a", .status = 409});
  auto conflict = client_.CordonNode("a");
  ASSERT_FALSE(conflict);
  EXPECT_TRUE(kube::IsConflict(conflict.error()));
  EXPECT_EQ(conflict.error().message(), "the server reported a conflict");

  ASSERT_TRUE(client_.DeleteNode("a"));
  EXPECT_EQ(Sent().back(), "DELETE /api/v1/nodes/a");
  EXPECT_TRUE(Stored("a").is_null());
  // Unlike DeleteModel, deleting a node that is already gone is an error.
  EXPECT_TRUE(kube::IsNotFound(client_.DeleteNode("a").error()));
}

TEST_F(NodeTest, AWriteBetweenReadAndUpdateConflicts) {
  server_->Seed(Node("a", json::object()));
  // Another writer changes the node while the write is on its way.
  server_->Inject({.method = "PUT", .path = "/api/v1/nodes/a", .before = [this] {
                     // The hook reads and writes through the same server while the outer PUT is
                     // pending. Its Update is a PUT to the same path, so the injection must not
                     // fire for it again, or the hook would call itself without end.
                     auto nodes = client_.GetKubeClientSet()->Resource(resources::kNodes, "");
                     auto node = nodes.Get("a");
                     // A failed assertion here leaves just the hook, not the test around it.
                     ASSERT_TRUE(node);
                     (*node)["metadata"]["annotations"] = {{"other", "x"}};
                     ASSERT_TRUE(nodes.Update(*node));
                   }});
  // The client reads the node, the hook then stores a newer version, and the client's PUT arrives
  // with the older one. No status is injected, so the refusal comes from the server's own version
  // check.
  auto r = client_.SetNodeAnnotation("a", "mine", "y");
  ASSERT_FALSE(r);
  EXPECT_TRUE(kube::IsConflict(r.error()));
  EXPECT_EQ(r.error().message(),
            "Operation cannot be fulfilled on nodes \"a\": the object has been modified; please "
            "apply your changes to the latest version and try again");
  // The competing write survives alone: the refused change was neither merged nor retried.
  EXPECT_EQ(Stored("a")["metadata"]["annotations"], json({{"other", "x"}}));
}

// The pod has one container without resources and no status at all, so tests add just the parts
// they are about.
json NodePod(const std::string& ns, const std::string& name, const std::string& node) {
  return {{"apiVersion", "v1"},
          {"kind", "Pod"},
          {"metadata", {{"name", name}, {"namespace", ns}}},
          {"spec", {{"nodeName", node}, {"containers", json::array({{{"name", "main"}}})}}}};
}

TEST_F(NodeTest, NodePodsSplitSystemFromUser) {
  base::FakeClock clock;
  base::ScopedClock use(clock);
  json gpu = NodePod("my-svc-1", "gpu", "n1");
  // Both GPU resource names are requested with different amounts, 2 and 1, so the view shows which
  // one it reports: 1, from "nvidia.com/gpu".
  gpu["spec"]["containers"][0]["resources"] = {
      {"limits", {{"cpu", "0.5"}, {"memory", "1024Mi"}, {"nvidia.com/gpu", "1"}}},
      {"requests",
       {{"cpu", "250m"}, {"alpha.kubernetes.io/nvidia-gpu", "2"}, {"nvidia.com/gpu", "1"}}}};
  // The second container status has other values so that mixing the two would show: the view must
  // give 3 restarts, not 9 or 12. The container also starts one second after the pod, which tells
  // the two start times apart.
  gpu["status"] = {
      {"startTime", "2022-04-07T01:40:11Z"},
      {"containerStatuses",
       json::array({{{"ready", true},
                     {"restartCount", 3},
                     {"image", "registry.example.com/app:1@sha256:abc"},
                     {"state", {{"running", {{"startedAt", "2022-04-07T01:40:12Z"}}}}}},
                    {{"ready", false}, {"restartCount", 9}, {"image", "other"}}})}};
  json waiting = NodePod("default", "waiting", "n1");
  waiting["status"] = {{"containerStatuses",
                        json::array({{{"image", "plain:2"},
                                      {"state", {{"waiting", {{"reason", "ErrImagePull"}}}}}}})}};
  // An evicted pod on the right node, in a user namespace, must appear in neither list.
  json evicted = NodePod("my-svc-1", "evicted", "n1");
  evicted["status"] = {{"reason", "Evicted"}};
  server_->Seed(gpu);
  server_->Seed(waiting);
  server_->Seed(evicted);
  server_->Seed(NodePod("vemo-abc", "sys", "n1"));
  server_->Seed(NodePod("my-svc-1", "elsewhere", "n2"));
  server_->ClearRequests();

  auto [system, user] = client_.GetNodePods("n1");
  // The server does the filtering by node through a field selector, with its "=" encoded as %3D.
  // The query is visible in target, whereas Sent() shows the path without it.
  EXPECT_EQ(Last().target, "/api/v1/pods?fieldSelector=spec.nodeName%3Dn1");
  // The namespaces "default" and "vemo-abc" count as system, "my-svc-1" as user.
  ASSERT_EQ(system.size(), 2u);
  // Absent values get defaults: false for ready, 0 for restarts and "-" for resources. The status
  // is the waiting reason, and startTime is left out because the pod has none.
  EXPECT_EQ(json(system[0]), json({{"name", "waiting"},
                                   {"namespace", "default"},
                                   {"ready", false},
                                   {"restartCount", 0},
                                   {"image", "plain:2"},
                                   {"status", "ErrImagePull"},
                                   {"cpuLimits", "-"},
                                   {"memLimits", "-"},
                                   {"gpuLimits", "-"},
                                   {"cpuRequests", "-"},
                                   {"memRequests", "-"},
                                   {"gpuRequests", "-"}}));
  EXPECT_EQ(system[1]["name"], "sys");
  // With no container status there is nothing to derive a status from, so the member is missing,
  // while the image falls back to "-".
  EXPECT_FALSE(system[1].contains("status"));
  EXPECT_EQ(system[1]["image"], "-");
  ASSERT_EQ(user.size(), 1u);
  // The service name is the namespace with dashes turned into underscores, and the image loses its
  // digest from "@" on. Quantities are canonical again: 0.5 CPU becomes 500m.
  EXPECT_EQ(json(user[0]), json({{"name", "gpu"},
                                 {"namespace", "my-svc-1"},
                                 {"serviceName", "my_svc_1"},
                                 {"ready", true},
                                 {"restartCount", 3},
                                 {"image", "registry.example.com/app:1"},
                                 {"status", "Running"},
                                 {"startTime", "2022-04-07 01:40:11"},
                                 {"cpuLimits", "500m"},
                                 {"memLimits", "1Gi"},
                                 {"gpuLimits", "1"},
                                 {"cpuRequests", "250m"},
                                 {"memRequests", "-"},
                                 {"gpuRequests", "1"}}));

  server_->Inject({.method = "GET", .path = "/api/v1/pods", .status = 500});
  // A failed list is not reported as an error: the caller gets two empty lists, just as for a node
  // without pods.
  auto [none, nothing] = client_.GetNodePods("n1");
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(nothing.empty());
}

TEST_F(NodeTest, KillPodsOnNodeDeletesNamedPodsUntilAFailure) {
  server_->Seed(NodePod("ns-a", "p1", "n1"));
  server_->Seed(NodePod("ns-b", "p2", "n1"));
  server_->Seed(NodePod("ns-c", "p3", "n1"));
  server_->Seed(NodePod("ns-d", "p4", "n2"));
  server_->ClearRequests();
  // A pod must be both named and on the node to be deleted. "nobody" does not exist and p4 runs on
  // n2, so both are skipped without an error. The namespace in the DELETE comes from the listed
  // pod.
  ASSERT_TRUE(client_.KillPodsOnNode("n1", {"p2", "nobody", "p4"}));
  EXPECT_EQ(Sent(), (std::vector<std::string>{"GET /api/v1/pods",
                                              "DELETE /api/v1/namespaces/ns-b/pods/p2"}));
  EXPECT_TRUE(sink_.Contains("Pod [p2] in namespace [ns-b] deleted"));
  EXPECT_FALSE(server_->Get("", "pods", "ns-d", "p4").is_null());

  server_->Inject({.method = "DELETE", .path = "/api/v1/namespaces/ns-c/pods/p3", .status = 500});
  // Pods are handled in the order of the names given, and the first failure ends the call. p3
  // fails first, so p1 is never tried even though it was seeded earlier.
  auto failed = client_.KillPodsOnNode("n1", {"p3", "p1"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "injected failure 500");
  EXPECT_FALSE(server_->Get("", "pods", "ns-a", "p1").is_null());

  server_->Inject({.method = "GET", .path = "/api/v1/pods", .status = 500});
  // Here a failed list is returned as an error, unlike in GetNodePods, and nothing is deleted.
  EXPECT_FALSE(client_.KillPodsOnNode("n1", {"p1"}));
  EXPECT_FALSE(server_->Get("", "pods", "ns-a", "p1").is_null());
}

}  // namespace
}  // namespace pkg::vemo
