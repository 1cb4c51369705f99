// Start-up of whole vemocmd processes: `vemocmd -v` and `vemocmd --help`.
//
// Each repetition runs the program once (output to /dev/null) and records its
// wall time and peak resident memory. The program ends with a verdict against
// the targets (median wall time at most 5 ms, peak memory at most 12 MiB) and
// exits 1 when one is missed. VEMOCMD_BINARY names another binary to measure.
//
// BM_Floor starts /bin/true the same way: the machine's cost of starting any
// process, which bounds what vemocmd can reach on a loaded machine. The peak
// memory is the kernel's figure for the child (ru_maxrss), which counts the
// benchmark's own resident size at the spawn too: an upper bound.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kMedianTargetMs = 5.0;
constexpr double kPeakTargetMiB = 12.0;

std::string Binary() {
  const char* chosen = std::getenv("VEMOCMD_BINARY");
  return chosen != nullptr && *chosen != '\0' ? chosen : VEMOCMD_PATH;
}

void RunProcess(benchmark::State& state, const std::string& binary,
                const std::vector<std::string>& args) {
  std::vector<std::string> words{binary};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  long peak_kib = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError(("cannot start " + binary).c_str());
      break;
    }
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError((binary + " failed").c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    peak_kib = std::max(peak_kib, usage.ru_maxrss);
  }
  posix_spawn_file_actions_destroy(&actions);
  state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024.0;
}

void BM_Version(benchmark::State& state) { RunProcess(state, Binary(), {"-v"}); }
void BM_Help(benchmark::State& state) { RunProcess(state, Binary(), {"--help"}); }
void BM_Floor(benchmark::State& state) { RunProcess(state, "/bin/true", {}); }

double Max(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// One process per repetition, so that the median is over single runs.
void Configure(benchmark::internal::Benchmark* b) {
  b->Iterations(1)
      ->Repetitions(201)
      ->ReportAggregatesOnly(true)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->ComputeStatistics("max", Max);
}
BENCHMARK(BM_Version)->Apply(Configure);
BENCHMARK(BM_Help)->Apply(Configure);
BENCHMARK(BM_Floor)->Apply(Configure);

// Keeps the median wall time and the largest peak memory of every benchmark.
class VerdictReporter : public benchmark::ConsoleReporter {
 public:
  struct Figures {
    double median_ms = 0;
    double peak_mib = 0;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      Figures& figures = figures_[run.benchmark_name().substr(0, run.benchmark_name().find('/'))];
      auto peak = run.counters.find("peak_MiB");
      if (run.aggregate_name == "median") figures.median_ms = run.GetAdjustedRealTime();
      if (run.aggregate_name == "max" && peak != run.counters.end())
        figures.peak_mib = peak->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  const std::map<std::string, Figures>& figures() const { return figures_; }

 private:
  std::map<std::string, Figures> figures_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  VerdictReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  bool met = true;
  for (const auto& [name, figures] : reporter.figures()) {
    if (name == "BM_Floor") {
      std::printf("%s: median %.2f ms (starting /bin/true)\n", name.c_str(), figures.median_ms);
      continue;
    }
    const bool ok = figures.median_ms <= kMedianTargetMs && figures.peak_mib <= kPeakTargetMiB;
    met = met && ok;
    std::printf("%s: median %.2f ms (target %.0f), peak %.2f MiB (target %.0f): %s\n", name.c_str(),
                figures.median_ms, kMedianTargetMs, figures.peak_mib, kPeakTargetMiB,
                ok ? "met" : "MISSED");
  }
  return met ? 0 : 1;
}
