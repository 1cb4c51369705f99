// Reading and writing a list of 10,000 workflows of about 1 kB each (two
// templates and two nodes), about 10 MB of JSON. Targets: decoding in 0.4 s
// or less, encoding in 0.3 s or less; the JSON reader alone beside them.
#include <benchmark/benchmark.h>

#include "base/json.h"
#include "kube/codec.h"
#include "workflow/v1alpha1/raw_items.h"
#include "workflow/v1alpha1/workflow.h"

namespace workflow::v1alpha1 {
namespace {

// For i = 7 this gives the workflow train-7 with the label svc-7 and two nodes, train-7 and
// train-7-1912. The second node's id is spelled three times, as a child, as a key and as the id,
// and the three must agree.
std::string WorkflowText(int i) {
  const std::string n = std::to_string(i);
  const std::string name = "train-" + n;
  // Adjacent literals join before any + is applied, so each + has a std::string on one side.
  return R"({"kind":"Workflow","apiVersion":"workflow.vemo.example.com/v1alpha1",)"
         R"("metadata":{"name":")" +
         name +
         R"(","namespace":"vemo-workflow","creationTimestamp":"2024-05-01T08:30:00Z",)"
         R"("labels":{"workflow.vemo.example.com/service":"svc-)" +
         n +
         R"("}},"spec":{"entrypoint":"main","templates":[)"
         R"({"name":"main","steps":[[{"name":"train","template":"train"}]]},)"
         R"({"name":"train","container":{"image":"train:1.4.2",)"
         R"("command":["python","train.py"],"resources":{"limits":{"cpu":"2"}}}}]},)"
         R"("status":{"phase":"Succeeded","startedAt":"2024-05-01T08:30:05Z",)"
         R"("finishedAt":"2024-05-01T08:41:10Z","nodes":{")" +
         name + R"(":{"id":")" + name + R"(","name":")" + name +
         R"(","type":"Steps","templateName":"main","phase":"Succeeded",)"
         R"("startedAt":"2024-05-01T08:30:05Z","finishedAt":"2024-05-01T08:41:10Z",)"
         R"("children":[")" +
         name + R"(-1912"]},")" + name + R"(-1912":{"id":")" + name + R"(-1912","name":")" + name +
         R"([0].train","type":"Pod","templateName":"train","phase":"Succeeded",)"
         R"("startedAt":"2024-05-01T08:30:06Z","finishedAt":"2024-05-01T08:41:09Z",)"
         R"("resourcesDuration":{"cpu":1326,"memory":2652}}}}})";
}

// Built once, on the first call, and shared by all three benchmarks, so that their times belong to
// the same workflows.
const std::string& ListText() {
  static const std::string text = [] {
    std::string out = R"({"kind":"WorkflowList","apiVersion":"workflow.vemo.example.com/v1alpha1",)"
                      R"("metadata":{"resourceVersion":"99"},"items":[)";
    for (int i = 0; i < 10000; ++i) {
      // The comma goes before each item but the first, as JSON allows none after the last.
      if (i > 0) out += ",";
      out += WorkflowText(i);
    }
    return out + "]}";
  }();
  return text;
}

void BM_DecodeWorkflowList(benchmark::State& state) {
  // Fetched before the loop so that building the text is not timed.
  const std::string& text = ListText();
  for (auto _ : state) {
    auto list = Unmarshal<WorkflowList>(text);
    // The count must match the loop bound in ListText(). A failed decode is caught first, so Items
    // is read only from a list that exists.
    if (!list || list->Items.size() != 10000) {
      state.SkipWithError(list ? "short list" : list.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeWorkflowList)->Unit(benchmark::kMillisecond);

void BM_EncodeWorkflowList(benchmark::State& state) {
  // Decoding happens once, ahead of the loop, so the time is Marshal's, on the list that
  // BM_DecodeWorkflowList decodes.
  auto list = Unmarshal<WorkflowList>(ListText());
  if (!list) {
    state.SkipWithError("decoding failed");
    return;
  }
  for (auto _ : state) {
    auto text = Marshal(*list);
    if (!text) state.SkipWithError("encoding failed");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_EncodeWorkflowList)->Unit(benchmark::kMillisecond);

// The JSON reader alone, the floor under decoding.
void BM_ReadJsonOnly(benchmark::State& state) {
  const std::string& text = ListText();
  for (auto _ : state) {
    // No typed list is filled here and no byte rate is set, so compare the milliseconds with those
    // of BM_DecodeWorkflowList on the same text.
    auto doc = base::ParseJson(text, base::JsonNumbers::kAsWritten);
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_ReadJsonOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace workflow::v1alpha1
