// The Kubernetes client against the in-process API server: single GETs over
// one reused connection with no rate limit (target: 3,000 a second or more),
// and a list of 10,000 pods of about 22 MB fetched and read (target: 0.6 s or
// less), with the reading alone beside it.
#include <benchmark/benchmark.h>

#include <set>

#include "base/json.h"
#include "fakes/kube/documents.h"
#include "fakes/kube/server.h"
#include "kube/dynamic.h"

namespace kube {
namespace {

const GroupVersionResource kPods{"", "v1", "pods"};

fakes::kube::json Pod(int i) {
  return fakes::kube::ServingPod(i, "node-" + std::to_string(i % 50));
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
