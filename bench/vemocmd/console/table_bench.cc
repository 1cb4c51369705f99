// Rendering the service list's table: nine columns, one row per service.
// The complexity fit must come out linear in the number of rows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vemocmd/console/table.h"

namespace {

// Builds sample rows ahead of the timing, then measures filling and rendering a new table from
// them at growing sizes. Cell lengths vary with the index, and every third row, starting at 0, has
// the long failure text, so column widths must be worked out from mixed data.
std::vector<std::string> ServiceRow(int i) {
  std::string n = std::to_string(i);
  return {"service_" + n,
          "1234567890" + n,
          "cn-shanghai",
          std::to_string(i % 16),
          "2024-03-01T10:20:30Z",
          "2024-03-02T11:21:31Z",
          i % 3 ? "Running" : "Failed: image pull back-off after several retries",
          std::to_string(100 - i % 100),
          "/api/predict/service_" + n + "/v1"};
}

void BM_RenderServiceList(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  std::vector<std::vector<std::string>> data;
  for (int i = 0; i < rows; ++i) data.push_back(ServiceRow(i));
  for (auto _ : state) {
    console::Table table;
    table.SetHeader({"ServiceName", "CallerUID", "Region", "Instance", "CreateTime", "UpdateTime",
                     "Status", "Weight", "ServicePath"});
    for (const auto& row : data) table.Append(row);
    std::string text = table.Render();
    benchmark::DoNotOptimize(text);
  }
  // Gives the fit its N; without it the Complexity call below has no size to relate the times to.
  state.SetComplexityN(rows);
  state.SetItemsProcessed(state.iterations() * rows);
}
// The sizes run are 100, 1,000 and 10,000 rows.
BENCHMARK(BM_RenderServiceList)
    ->RangeMultiplier(10)
    ->Range(100, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
