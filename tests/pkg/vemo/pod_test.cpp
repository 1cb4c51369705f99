/*
 * Runs the pod calls of KubeClient against a fake API server and checks both what they return and
 * which request they send. Pod() and Ready() build the JSON, server_ stores it, and client_ reads
 * it back through the calls under test. ClearRequests() comes after seeding and before calls whose
 * requests are examined, so that Last() and Sent() tell only of those. The first test needs no
 * server: it hands the JSON straight to PodInfo, whose rules for readiness, ports and quantities
 * the later tests build on. Injected failures come late in a test, once the normal results are
 * checked.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/clock.h"
#include "kube/errors.h"
#include "pkg/vemo/kube_client.h"
#include "pkg/vemo/kube_fixture.h"

namespace pkg::vemo {
namespace {

using fakes::kube::json;

// The text "9000" gives port 9000 everywhere. Text that is no number, such as "x", gives 8080 in
// PodInfo but 0 in the views of GetPods.
constexpr char kPortKey[] = "workflow.vemo.example.com/service-port";
// A view drops the part up to the first dot: "svc.step.2" is shown as "step.2".
constexpr char kNodeKey[] = "workflows.workflow.vemo.example.com/node-name";

// One entry of containerStatuses. The state is running and restartCount is 1 even when ready is
// false, so a test that needs a crash or a wait writes its own entry.
json Ready(bool ready) {
  return {{"ready", ready},
          {"restartCount", 1},
          {"state", {{"running", {{"startedAt", "2022-04-07T01:40:11Z"}}}}}};
}

// A pod of service demo in namespace ns.
json Pod(const std::string& name, json statuses, json annotations = json::object()) {
  // The label app=demo is what the label selectors of GetPods, ListWorkers and IsRunning match. A
  // test that wants a pod left out changes it after the call.
  json meta = {{"name", name}, {"namespace", "ns"}, {"labels", {{"app", "demo"}}}};
  // With no annotations the key is missing altogether, so such pods also cover reading metadata
  // without it.
  if (!annotations.empty()) meta["annotations"] = annotations;
  // The phase is Pending in every pod built here, so a status of "Running" can only be derived
  // from the container statuses. The two containers are deliberately uneven: "main" has an image
  // and resources but no port, "side" has a port but neither of the others. The statuses are
  // passed in separately and need not match the containers in number.
  return {
      {"apiVersion", "v1"},
      {"kind", "Pod"},
      {"metadata", meta},
      {"spec",
       {{"nodeName", "n1"},
        {"containers",
         json::array({{{"name", "main"},
                       {"image", "img:1"},
                       {"resources",
                        {{"limits", {{"cpu", "1500m"}, {"memory", "1Gi"}, {"nvidia.com/gpu", "1"}}},
                         {"requests", {{"cpu", "0.2"}, {"memory", "512Mi"}}}}}},
                      {{"name", "side"}, {"ports", json::array({{{"containerPort", 9090}}})}}})}}},
      {"status",
       {{"phase", "Pending"},
        {"podIP", "172.16.0.5"},
        {"hostIP", "10.0.0.1"},
        {"containerStatuses", statuses}}}};
}

using PodTest = KubeClientTest;

// Each case fills a new PodInfo, so no value can linger from the pod before it.
TEST_F(PodTest, PodInfoFromStatuses) {
  PodInfo half;
  half.GetPodInfo(Pod("p", json::array({Ready(true), Ready(false)}), {{kPortKey, "x"}}));
  EXPECT_EQ(half.TotalProcesses, 2);
  EXPECT_EQ(half.ReadyProcesses, 1);
  // One ready container of two is not enough, and the status then stays at the pod's phase.
  EXPECT_FALSE(half.Ready);
  EXPECT_EQ(half.Status, "Pending");
  EXPECT_EQ(half.InstancePort, 8080);
  EXPECT_EQ(half.NodeName, "n1");
  EXPECT_EQ(half.InstanceName, "p");
  EXPECT_EQ(half.Namespace, "ns");
  EXPECT_EQ(half.InnerIP, "172.16.0.5");
  EXPECT_EQ(half.HostIP, "10.0.0.1");
  // CPU is rounded up to whole cores: the limit 1500m is 1.5 and gives 2, the request 0.2 gives 1.
  // Memory is in bytes: 1Gi is 1024 * 1024 * 1024 = 1073741824, and 512Mi is half of that.
  EXPECT_EQ(half.CpuLimit, 2);
  EXPECT_EQ(half.GpuLimit, 1);
  EXPECT_EQ(half.MemoryLimit, 1073741824);
  EXPECT_EQ(half.CpuRequest, 1);
  // The requests name no GPU, which counts as 0 and is not taken from the limit of 1.
  EXPECT_EQ(half.GpuRequest, 0);
  EXPECT_EQ(half.MemoryRequest, 536870912);
  EXPECT_EQ(half.StartAt.String(), "2022-04-07T01:40:11Z");

  json last = Ready(true);
  last["restartCount"] = 4;
  last["lastState"] = {{"terminated",
                        {{"exitCode", 137},
                         {"reason", "OOMKilled"},
                         {"startedAt", "2022-04-07T01:00:00Z"},
                         {"finishedAt", "2022-04-07T01:30:00Z"}}}};
  // This status goes first in the array and the restarted one second, so reason and message must
  // come from the waiting container although a later one is running.
  json waiting = {
      {"ready", false},
      {"restartCount", 2},
      {"state", {{"waiting", {{"reason", "CrashLoopBackOff"}, {"message", "back-off"}}}}}};
  PodInfo full;
  full.GetPodInfo(Pod("p", json::array({waiting, last}), {{kPortKey, "9000"}}));
  EXPECT_EQ(full.InstancePort, 9000);
  EXPECT_EQ(full.Reason, "CrashLoopBackOff");
  EXPECT_EQ(full.Message, "back-off");
  // The statuses hold 2 and 4 restarts; the pod reports 4, not the sum 6.
  EXPECT_EQ(full.RestartCount, 4);
  // Only the status with a terminated lastState adds an entry; the waiting one has none. The
  // assertion stops the test before the indexing below could run past the end.
  ASSERT_EQ(full.LastState.size(), 1u);
  EXPECT_EQ(full.LastState[0].ExitCode, 137);
  EXPECT_EQ(full.LastState[0].Reason, "OOMKilled");
  EXPECT_EQ(full.LastState[0].FinishedAt.String(), "2022-04-07T01:30:00Z");

  PodInfo running;
  // With two of two ready the status is "Running", although the phase in the JSON is still
  // Pending.
  running.GetPodInfo(Pod("p", json::array({Ready(true), Ready(true)})));
  EXPECT_TRUE(running.Ready);
  EXPECT_EQ(running.Status, "Running");
  json doomed = Pod("p", json::array({Ready(true), Ready(true)}));
  // A deletion timestamp outranks readiness: the same two ready containers now give "Terminating".
  doomed["metadata"]["deletionTimestamp"] = "2022-04-07T01:40:11Z";
  PodInfo terminating;
  terminating.GetPodInfo(doomed);
  EXPECT_EQ(terminating.Status, "Terminating");
  // With no statuses the counts are 0 of 0. These are equal, yet the pod must not pass for ready.
  PodInfo none;
  none.GetPodInfo(Pod("p", json::array()));
  EXPECT_FALSE(none.Ready);
  EXPECT_EQ(none.Status, "Pending");
}

TEST_F(PodTest, InstanceViews) {
  base::FakeClock clock;
  // Views print times in the zone of the current clock. At eight hours ahead of UTC, 01:40:11Z
  // becomes 09:40:11, so the result does not depend on the machine's own zone.
  clock.SetZone({"CST", std::chrono::hours(8)});
  base::ScopedClock use(clock);
  json half = Pod("a-half", json::array({Ready(true), Ready(false)}),
                  {{kPortKey, "x"}, {kNodeKey, "svc.step.2"}});
  json last = Ready(true);
  last["lastState"] = {{"terminated",
                        {{"exitCode", 1},
                         {"startedAt", "2022-04-07T01:00:00Z"},
                         {"finishedAt", "2022-04-07T01:30:00Z"}}}};
  json doomed = Pod("b-doomed", json::array({last}), {{kPortKey, "9000"}});
  doomed["metadata"]["deletionTimestamp"] = "2022-04-07T01:40:11Z";
  // This pod and d-helper below both carry the label app=demo, so the selector finds them, but
  // GetPods leaves them out of its views.
  json evicted = Pod("c-evicted", json::array());
  evicted["status"]["reason"] = "Evicted";
  server_->Seed(half);
  server_->Seed(doomed);
  server_->Seed(evicted);
  server_->Seed(Pod("d-helper", json::array(), {{kNodeKey, "svc.delete-1"}}));
  server_->ClearRequests();

  auto views = client_.GetPods("ns", "demo", "app");
  // The label value is the second argument and the label key the third; the equals sign between
  // them is sent as %3D.
  EXPECT_EQ(Last().target, "/api/v1/namespaces/ns/pods?labelSelector=app%3Ddemo");
  ASSERT_EQ(views.size(), 2u);
  // Compared by content: a view keeps its members in the order it made them.
  EXPECT_EQ(json(views[0]), json({{"reason", "-"},
                                  {"message", "-"},
                                  {"status", "Pending"},
                                  {"restartCount", 1},
                                  {"instancePort", 0},
                                  {"instanceName", "a-half"},
                                  {"innerIp", "172.16.0.5"},
                                  {"hostIp", "10.0.0.1"},
                                  {"hostName", "n1"},
                                  {"nodeName", "step.2"},
                                  {"totalProcess", 2},
                                  {"readyProcess", 1},
                                  {"startAt", "2022-04-07 09:40:11"},
                                  {"lastState", ""}}));
  EXPECT_EQ(views[1]["status"], "Terminating");
  EXPECT_EQ(views[1]["ready"], true);
  EXPECT_EQ(views[1]["instancePort"], 9000);
  // Without the node annotation the name is empty; it does not fall back to the machine n1.
  EXPECT_EQ(views[1]["nodeName"], "");
  EXPECT_EQ(json(views[1]["lastState"]), json::array({{{"startedAt", "2022-04-07 09:00:00"},
                                                       {"finishedAt", "2022-04-07 09:30:00"},
                                                       {"exitCode", 1},
                                                       {"message", "-"},
                                                       {"reason", "-"}}}));

  // GetPods returns no error to its caller: a failed request gives the same empty list as a
  // selector that matches nothing.
  server_->Inject({.method = "GET", .path = "/api/v1/namespaces/ns/pods", .status = 500});
  EXPECT_TRUE(client_.GetPods("ns", "demo", "app").empty());
}

TEST_F(PodTest, ListWorkersAndFilters) {
  json evicted = Pod("c-evicted", json::array());
  evicted["status"]["reason"] = "Evicted";
  server_->Seed(Pod("a", json::array({Ready(true)})));
  server_->Seed(evicted);
  // This pod differs in both label and machine, so the label selector and the node selector must
  // each leave it out.
  json other = Pod("o", json::array());
  other["metadata"]["labels"]["app"] = "other";
  other["spec"]["nodeName"] = "n2";
  server_->Seed(other);
  server_->ClearRequests();

  Service demo;
  demo.Namespace = "ns";
  demo.KubeName = "demo";
  auto workers = client_.ListWorkers(demo);
  ASSERT_TRUE(workers) << workers.error().message();
  EXPECT_EQ(Last().target, "/api/v1/namespaces/ns/pods?labelSelector=app%3Ddemo");
  // Unlike GetPods, ListWorkers keeps the evicted pod.
  ASSERT_EQ(workers->size(), 2u);
  EXPECT_EQ((*workers)[1].InstanceName, "c-evicted");

  auto all = client_.ListWorkersInNode("n1");
  ASSERT_TRUE(all);
  // The path has no namespace, so the node's pods are sought across the whole cluster.
  EXPECT_EQ(Last().target, "/api/v1/pods?fieldSelector=spec.nodeName%3Dn1");
  EXPECT_EQ(all->size(), 2u);
  std::vector<std::string> asked;
  // Builds a filter that notes each pod it is asked about. Returning true drops the pod. The name
  // and the flag are copied because the filter outlives this call; the shared list is held by
  // reference.
  auto named = [&](const std::string& name, bool drop) -> PodFilterFunc {
    return [&asked, name, drop](const kube::Json& pod) {
      asked.push_back(name + ":" + pod["metadata"]["name"].get<std::string>());
      return drop && pod["metadata"]["name"] == "a";
    };
  };
  auto filtered = client_.ListWorkersInNode("n1", {named("first", true), named("second", false)});
  ASSERT_TRUE(filtered);
  ASSERT_EQ(filtered->size(), 1u);
  EXPECT_EQ((*filtered)[0].InstanceName, "c-evicted");
  // The first filter drops "a", so the second is never asked about it: two pods and two filters
  // make three calls, not four.
  EXPECT_EQ(asked, (std::vector<std::string>{"first:a", "first:c-evicted", "second:c-evicted"}));
  auto dropped = client_.ListWorkersInNode("n1", {[](const kube::Json&) { return true; }});
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(dropped->empty());
  // A node without pods is a success with an empty list, not an error.
  auto empty = client_.ListWorkersInNode("n9");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  server_->Inject({.method = "GET", .path = "/api/v1/namespaces/ns/pods", .status = 500});
  auto failed = client_.ListWorkers(demo);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "fail to get pod list in namespace [ns]: injected failure 500");
  // The two list calls use different paths, so each needs its own injected failure, and each error
  // names what was searched.
  server_->Inject({.method = "GET", .path = "/api/v1/pods", .status = 500});
  auto node_failed = client_.ListWorkersInNode("n1");
  ASSERT_FALSE(node_failed);
  EXPECT_EQ(node_failed.error().message(),
            "fail to get pod list in node [n1]: injected failure 500");
}

// The answer has three outcomes: an error, false for not yet, and true. An assertion on the result
// itself tests for an error; the starred form tests the answer.
TEST_F(PodTest, IsRunning) {
  Service demo;
  demo.Namespace = "ns";
  demo.KubeName = "demo";
  // Zero wanted and zero found counts as running.
  demo.Instance = 0;
  auto empty = client_.IsRunning(demo);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(*empty);
  demo.Instance = 2;
  auto short_of = client_.IsRunning(demo);
  ASSERT_TRUE(short_of);
  EXPECT_FALSE(*short_of);

  server_->Seed(Pod("a", json::array({Ready(true)})));
  server_->Seed(Pod("b", json::array({Ready(true)})));
  auto running = client_.IsRunning(demo);
  ASSERT_TRUE(running);
  EXPECT_TRUE(*running);
  // The count must match exactly: two ready pods where one is wanted is not yet the desired state.
  demo.Instance = 1;
  EXPECT_FALSE(*client_.IsRunning(demo));

  // Three pods for three wanted would satisfy the count, but a container in CrashLoopBackOff turns
  // the answer into an error, so a caller that polls can stop waiting.
  server_->Seed(Pod(
      "c", json::array(
               {{{"ready", false}, {"state", {{"waiting", {{"reason", "CrashLoopBackOff"}}}}}}})));
  demo.Instance = 3;
  auto crashing = client_.IsRunning(demo);
  ASSERT_FALSE(crashing);
  EXPECT_EQ(crashing.error().message(), "service fails to start");

  // Here the result itself is false, meaning the call failed, not that the service is still
  // starting.
  server_->Inject({.method = "GET", .path = "/api/v1/namespaces/ns/pods", .status = 500});
  EXPECT_FALSE(client_.IsRunning(demo));
}

TEST_F(PodTest, Logs) {
  server_->Seed(Pod("p", json::array()));
  std::string text;
  for (int i = 1; i <= 150; ++i) text += "line " + std::to_string(i) + "\n";
  server_->SetPodLog("ns", "p", "main", text);
  // The final argument stores the log of the container's previous run, which is kept apart from
  // the current one.
  server_->SetPodLog("ns", "p", "main", "before\n", true);
  server_->ClearRequests();

  // The 2 is in hours and is sent as seconds: 2 * 3600 = 7200.
  auto logs = client_.GetPodLogs("ns", "p", "main", 100, 2, false);
  ASSERT_TRUE(logs) << logs.error().message();
  EXPECT_EQ(Last().target,
            "/api/v1/namespaces/ns/pods/p/log?container=main&sinceSeconds=7200&tailLines=100");
  EXPECT_TRUE(logs->starts_with("line 51\n"));
  EXPECT_TRUE(logs->ends_with("line 150\n"));
  auto previous = client_.GetPodLogs("ns", "p", "main", 100, 2, true);
  ASSERT_TRUE(previous);
  EXPECT_EQ(*previous, "before\n");
  EXPECT_EQ(Last().target,
            "/api/v1/namespaces/ns/pods/p/"
            "log?container=main&previous=true&sinceSeconds=7200&tailLines=100");

  auto missing = client_.GetPodLogs("ns", "zz", "main", 100, 2, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Failed to open stream: pods \"zz\" not found");
  // A missing pod fails while the stream is opened; a dropped connection fails later, while it is
  // read, and so has another message. Only its fixed beginning is compared.
  server_->Inject({.method = "GET", .path = "/api/v1/namespaces/ns/pods/p/log", .drop = true});
  auto broken = client_.GetPodLogs("ns", "p", "main", 100, 2, false);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(
      broken.error().message().starts_with("Failed to copy information from podLogs to buf: "))
      << broken.error().message();
}

TEST_F(PodTest, PodsContainersEventsAndDeletion) {
  server_->Seed(Pod("p", json::array()));
  server_->Seed({{"apiVersion", "v1"},
                 {"kind", "Event"},
                 {"metadata", {{"name", "e1"}, {"namespace", "ns"}}},
                 {"reason", "Pulled"}});
  auto pod = client_.GetPod("ns", "p");
  ASSERT_TRUE(pod);
  EXPECT_EQ((*pod)["spec"]["nodeName"], "n1");
  EXPECT_TRUE(kube::IsNotFound(client_.GetPod("ns", "zz").error()));
  auto events = client_.GetEvents("ns");
  ASSERT_TRUE(events);
  EXPECT_EQ((*events)["items"][0]["reason"], "Pulled");
  EXPECT_EQ(Sent().back(), "GET /api/v1/namespaces/ns/events");

  // A container without ports is given 8080, and one without an image an empty text.
  EXPECT_EQ(client_.GetPodContainer("ns", "p"), (std::vector<kube::Json>{{{"namespace", "ns"},
                                                                          {"podName", "p"},
                                                                          {"name", "main"},
                                                                          {"image", "img:1"},
                                                                          {"port", 8080}},
                                                                         {{"namespace", "ns"},
                                                                          {"podName", "p"},
                                                                          {"name", "side"},
                                                                          {"image", ""},
                                                                          {"port", 9090}}}));
  // A pod that does not exist gives an empty list here, where GetPod gives a not-found error.
  EXPECT_TRUE(client_.GetPodContainer("ns", "zz").empty());

  // This Service belongs to the group vemo.example.com, so it is read under /apis and not from the
  // core services.
  server_->Seed({{"apiVersion", "vemo.example.com/v1"},
                 {"kind", "Service"},
                 {"metadata", {{"name", "demo"}, {"namespace", "ns"}}},
                 {"spec", {{"type", "online"}}}});
  auto service = client_.GetService("ns", "demo");
  ASSERT_TRUE(service) << service.error().message();
  EXPECT_EQ(service->Spec.Type, "online");
  EXPECT_EQ(Sent().back(), "GET /apis/vemo.example.com/v1/namespaces/ns/services/demo");

  ASSERT_TRUE(client_.DeletePod("ns", "p"));
  EXPECT_EQ(Sent().back(), "DELETE /api/v1/namespaces/ns/pods/p");
  EXPECT_TRUE(server_->Get("", "pods", "ns", "p").is_null());
  // Deleting a pod that is already gone succeeds, so the call can be repeated. Other failures,
  // such as the 500 below, are still reported.
  EXPECT_TRUE(client_.DeletePod("ns", "p"));
  server_->Inject({.method = "DELETE", .path = "/api/v1/namespaces/ns/pods/p", .status = 500});
  EXPECT_FALSE(client_.DeletePod("ns", "p"));
}

}  // namespace
}  // namespace pkg::vemo
