// The Kubernetes client against the in-process API server: single GETs over
// one reused connection with no rate limit (target: 3,000 a second or more),
// and a list of 10,000 pods of about 22 MB fetched and read (target: 0.6 s or
// less), with the reading alone beside it.
#include <benchmark/benchmark.h>

#include <set>

#include "base/json.h"
#include "fakes/kube/server.h"
#include "kube/dynamic.h"

namespace kube {
namespace {

const GroupVersionResource kPods{"", "v1", "pods"};

// A pod as a cluster stores it, about 2.2 kB of JSON.
fakes::kube::json Pod(int i) {
  std::string n = std::to_string(i);
  return fakes::kube::json::parse(
      R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"svc-)" + n +
      R"(-7d9f8b6c5d-x2k4q","namespace":"demo",)"
      R"("labels":{"app":"svc-)" +
      n +
      R"(","pod-template-hash":"7d9f8b6c5d","tier":"serving"},)"
      R"("annotations":{"workflow.vemo.example.com/service-port":"8080",)"
      R"("kubernetes.io/psp":"eks.privileged"},)"
      R"("ownerReferences":[{"apiVersion":"apps/v1","kind":"ReplicaSet",)"
      R"("name":"svc-7d9f8b6c5d","uid":"0c3c8a3e-5d2a-4f5e-9d59-6a1f0b2c3d4e",)"
      R"("controller":true,"blockOwnerDeletion":true}]},)"
      R"("spec":{"nodeName":"node-)" +
      std::to_string(i % 50) +
      R"(","restartPolicy":"Always","dnsPolicy":"ClusterFirst",)"
      R"("serviceAccountName":"default","terminationGracePeriodSeconds":30,)"
      R"("containers":[{"name":"main","image":"registry.example.com/vemo/serving:1.4.2",)"
      R"("ports":[{"containerPort":8080,"protocol":"TCP"}],)"
      R"("env":[{"name":"MODEL_PATH","value":"/models/svc"},)"
      R"({"name":"WORKERS","value":"4"},{"name":"LOG_LEVEL","value":"info"}],)"
      R"("resources":{"limits":{"cpu":"2","memory":"4Gi","nvidia.com/gpu":"1"},)"
      R"("requests":{"cpu":"500m","memory":"4Gi","nvidia.com/gpu":"1"}},)"
      R"("volumeMounts":[{"name":"model","mountPath":"/models"}],)"
      R"("imagePullPolicy":"IfNotPresent"}],)"
      R"("volumes":[{"name":"model","emptyDir":{}}]},)"
      R"("status":{"phase":"Running","hostIP":"10.0.3.17","podIP":"172.16.4.)" +
      std::to_string(i % 250) +
      R"(","qosClass":"Burstable","startTime":"2024-05-01T08:30:00Z",)"
      R"("conditions":[{"type":"Initialized","status":"True","lastTransitionTime":"2024-05-01T08:30:00Z"},)"
      R"({"type":"Ready","status":"True","lastTransitionTime":"2024-05-01T08:30:09Z"},)"
      R"({"type":"ContainersReady","status":"True","lastTransitionTime":"2024-05-01T08:30:09Z"},)"
      R"({"type":"PodScheduled","status":"True","lastTransitionTime":"2024-05-01T08:30:00Z"}],)"
      R"("containerStatuses":[{"name":"main","ready":true,"restartCount":0,)"
      R"("image":"registry.example.com/vemo/serving:1.4.2",)"
      R"("imageID":"docker-pullable://registry.example.com/vemo/serving@sha256:9f2c4b7e1a0d3c5b8e6f7a9d2c4b1e3f5a7c9e0b2d4f6a8c0e2b4d6f8a0c2e4b",)"
      R"("containerID":"docker://4b1e3f5a7c9e0b2d4f6a8c0e2b4d6f8a0c2e4b9f2c4b7e1a0d3c5b8e6f7a9d2c",)"
      R"("started":true,"state":{"running":{"startedAt":"2024-05-01T08:30:05Z"}},"lastState":{}}]}})");
}

struct Fixture {
  explicit Fixture(int pods) {
    server.Start();
    for (int i = 0; i < pods; ++i) server.Seed(Pod(i));
    RestConfig config;
    config.Host = server.url();
    config.QPS = -1;
    config.Transport = transport.get();
    client = *DynamicClient::New(config);
  }
  fakes::kube::Server server;
  std::unique_ptr<base::HttpTransport> transport = base::NewCurlTransport();
  std::shared_ptr<DynamicClient> client;
};

void BM_GetOneConnection(benchmark::State& state) {
  Fixture f(1);
  ResourceClient pods = f.client->Resource(kPods).Namespace("demo");
  for (auto _ : state) {
    auto pod = pods.Get("svc-0-7d9f8b6c5d-x2k4q");
    if (!pod) {
      state.SkipWithError(pod.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(pod);
  }
  std::set<int> connections;
  for (const auto& r : f.server.requests()) connections.insert(r.remote_port);
  state.counters["connections"] = static_cast<double>(connections.size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetOneConnection)->UseRealTime();

void BM_ListTenThousandPods(benchmark::State& state) {
  Fixture f(10000);
  ResourceClient pods = f.client->Resource(kPods).Namespace("demo");
  for (auto _ : state) {
    auto list = pods.List();
    if (!list || list->at("items").size() != 10000) {
      state.SkipWithError(list ? "wrong item count" : list.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(list);
    // Freeing the document is the caller's business, not the read's.
    state.PauseTiming();
    list = Json();
    state.ResumeTiming();
  }
  auto raw = f.client->Client({"", "v1"})->Get().Namespace("demo").Resource("pods").DoRaw();
  state.counters["MB"] = raw ? static_cast<double>(raw->size()) / 1e6 : 0;
}
BENCHMARK(BM_ListTenThousandPods)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ReadTenThousandPods(benchmark::State& state) {
  std::string text = R"({"apiVersion":"v1","items":[)";
  for (int i = 0; i < 10000; ++i) text += (i ? "," : "") + Pod(i).dump();
  text += R"(],"kind":"PodList","metadata":{"resourceVersion":"1"}})";
  for (auto _ : state) {
    auto doc = base::ParseJson(text, base::JsonNumbers::kAsWritten);
    benchmark::DoNotOptimize(doc);
    state.PauseTiming();
    doc = Json();
    state.ResumeTiming();
  }
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ReadTenThousandPods)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace kube
