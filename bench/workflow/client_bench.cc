// The workflow typed client against the in-process API server: Get of one
// workflow over one reused connection with no rate limit (target: 2,500 a
// second or more), and the same with QPS 50 and burst 10, once the burst is
// spent (target: 50 a second, within 5 %).
#include <benchmark/benchmark.h>

#include <set>

#include "fakes/kube/server.h"
#include "workflow/client/clientset.h"

namespace workflow::client {
namespace {

// A workflow as the engine stores it once it has run two steps.
fakes::kube::json Stored() {
  return fakes::kube::json::parse(R"({
    "apiVersion":"workflow.vemo.example.com/v1alpha1","kind":"Workflow",
    "metadata":{"name":"w","namespace":"vemo-workflow",
      "labels":{"service.workflow.vemo.example.com/namespace":"demo",
                "workflows.workflow.vemo.example.com/completed":"true"}},
    "spec":{"entrypoint":"main","arguments":{"parameters":[{"name":"model","value":"m1"}]},
      "templates":[{"name":"main","steps":[[{"name":"prepare","template":"run"}],
                                           [{"name":"serve","template":"run"}]]},
                   {"name":"run","container":{"image":"registry.example.com/vemo/step:1.0",
                                              "command":["sh","-c"],"args":["echo done"]}}]},
    "status":{"phase":"Succeeded","startedAt":"2024-05-01T08:30:00Z",
      "finishedAt":"2024-05-01T08:31:10Z","progress":"2/2",
      "nodes":{"w":{"id":"w","name":"w","displayName":"w","type":"Steps","phase":"Succeeded",
                    "templateName":"main","children":["w-1"],
                    "startedAt":"2024-05-01T08:30:00Z","finishedAt":"2024-05-01T08:31:10Z"},
               "w-1":{"id":"w-1","name":"w[0].prepare","displayName":"prepare","type":"Pod",
                      "phase":"Succeeded","templateName":"run",
                      "startedAt":"2024-05-01T08:30:00Z","finishedAt":"2024-05-01T08:30:40Z"}}}})");
}

void GetWorkflows(benchmark::State& state, float qps, int burst) {
  fakes::kube::Server server;
  server.Start();
  server.Seed(Stored());
  std::unique_ptr<base::HttpTransport> transport = base::NewCurlTransport();
  kube::RestConfig config;
  config.Host = server.url();
  config.QPS = qps;
  config.Burst = burst;
  config.Transport = transport.get();
  auto clients = Clientset::NewForConfig(config);
  if (!clients) {
    state.SkipWithError(clients.error().message().c_str());
    return;
  }
  WorkflowInterface workflows = clients->VemoV1alpha1().Workflows("vemo-workflow");
  // The burst leaves at once; the rate is what follows it.
  for (int i = 0; i < burst; ++i) workflows.Get(kube::Background(), "w", {});
  for (auto _ : state) {
    auto got = workflows.Get(kube::Background(), "w", {});
    if (!got) {
      state.SkipWithError(got.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(got);
  }
  std::set<int> connections;
  for (const auto& r : server.requests()) connections.insert(r.remote_port);
  state.counters["connections"] = static_cast<double>(connections.size());
  state.SetItemsProcessed(state.iterations());
}

void BM_GetNoLimiter(benchmark::State& state) { GetWorkflows(state, -1, 0); }
BENCHMARK(BM_GetNoLimiter)->UseRealTime();

void BM_GetQPS50Burst10(benchmark::State& state) { GetWorkflows(state, 50, 10); }
BENCHMARK(BM_GetQPS50Burst10)->UseRealTime()->Iterations(100);

}  // namespace
}  // namespace workflow::client
