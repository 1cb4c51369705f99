// ListWorkersInNode over a reply of 10,000 pods on one node, fetched from the
// in-process API server, read and turned into PodInfo records (target: 0.6 s
// or less).
#include <benchmark/benchmark.h>

#include "fakes/kube/documents.h"
#include "fakes/kube/server.h"
#include "pkg/vemo/kube_client.h"

namespace pkg::vemo {
namespace {

void BM_ListWorkersInNodeTenThousandPods(benchmark::State& state) {
  fakes::kube::Server server;
  server.Start();
  for (int i = 0; i < 10000; ++i) server.Seed(fakes::kube::ServingPod(i, "node-1"));
  kube::RestConfig config;
  config.Host = server.url();
  config.QPS = -1;
  auto core = CoreClientset::NewForConfig(config);
  if (!core) {
    state.SkipWithError(core.error().message().c_str());
    return;
  }
  KubeClient client;
  client.SetKubeClientSet(std::make_shared<const CoreClientset>(std::move(*core)));
  for (auto _ : state) {
    auto workers = client.ListWorkersInNode("node-1");
    if (!workers || workers->size() != 10000) {
      state.SkipWithError(workers ? "wrong worker count" : workers.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(workers);
  }
}
BENCHMARK(BM_ListWorkersInNodeTenThousandPods)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
}  // namespace pkg::vemo
