#include "build_paths/build_paths.h"
// Start-up of whole vemocmd processes: `vemocmd -v` and `vemocmd --help`;
// beside them `zibutil` alone (its usage text) and `zibutil cp a` (the
// command table built, the command refused for its argument count).
//
// Each repetition runs the program once (output to /dev/null) for its wall
// time and once more, traced, for its peak resident memory. BM_Floor starts
// /bin/true the same way: the machine's cost of starting any process, which
// is all that a loaded machine lets a program reach. The repetitions of the
// benchmarks run interleaved, so that a change of load hits all of them alike.
//
// The program ends with a verdict against the targets (median wall time at
// most twice the floor's, peak memory at most 12 MiB) and exits 1 when one is
// missed. --floor_factor=N loosens the time target to N times the floor;
// VEMOCMD_BINARY names another binary to measure.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

constexpr double kPeakTargetMiB = 12.0;

std::string Binary() {
  const char* chosen = std::getenv("VEMOCMD_BINARY");
  return chosen != nullptr && *chosen != '\0' ? chosen : BinaryPath(VEMOCMD_PATH);
}

// The peak resident size of the process's current program, in KiB, or -1.
long HighWaterKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Runs the program to its end under ptrace and reads its peak memory at the
// exit stop. The kernel's ru_maxrss of a child would also count the pages of
// the benchmark that spawned it, as they were when it called exec.
long TracedPeakKib(const std::string& binary, char* const* argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(binary.c_str(), argv);
    _exit(127);
  }
  if (pid < 0) return -1;
  long peak = -1;
  int status = 0;
  while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
    int signal = WSTOPSIG(status);
    if (signal == SIGTRAP) {
      if (status >> 16 == PTRACE_EVENT_EXIT) {
        peak = HighWaterKib(pid);
      } else {
        // The stop after exec: from here on, stop also at the exit.
        ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
      }
      signal = 0;
    }
    ptrace(PTRACE_CONT, pid, nullptr, signal);
  }
  return peak;
}

void RunProcess(benchmark::State& state, const std::string& binary,
                const std::vector<std::string>& args, int expected_status = 0) {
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
    waitpid(pid, &status, 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expected_status) {
      state.SkipWithError((binary + " failed").c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    const long peak = TracedPeakKib(binary, argv.data());
    if (peak < 0) {
      state.SkipWithError(("cannot trace " + binary + " for its peak memory").c_str());
      break;
    }
    peak_kib = std::max(peak_kib, peak);
  }
  posix_spawn_file_actions_destroy(&actions);
  state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024.0;
}

void BM_Version(benchmark::State& state) { RunProcess(state, Binary(), {"-v"}); }
void BM_Help(benchmark::State& state) { RunProcess(state, Binary(), {"--help"}); }
void BM_ZibutilUsage(benchmark::State& state) { RunProcess(state, BinaryPath(ZIBUTIL_PATH), {}); }
void BM_ZibutilCommand(benchmark::State& state) {
  RunProcess(state, BinaryPath(ZIBUTIL_PATH), {"cp", "a"}, 1);
}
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
BENCHMARK(BM_ZibutilUsage)->Apply(Configure);
BENCHMARK(BM_ZibutilCommand)->Apply(Configure);
BENCHMARK(BM_Floor)->Apply(Configure);

// Keeps the median wall time and the largest peak memory of every benchmark.
class VerdictReporter : public benchmark::ConsoleReporter {
 public:
  struct Figures {
    double median_ms = 0;
    double peak_mib = 0;
  };

  explicit VerdictReporter(OutputOptions options) : ConsoleReporter(options) {}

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

// Takes --floor_factor=N out of the arguments; 2 when absent.
double TakeFloorFactor(int& argc, char** argv) {
  constexpr std::string_view kFlag = "--floor_factor=";
  double factor = 2.0;
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(kFlag)) {
      factor = std::atof(argv[i] + kFlag.size());
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return factor;
}

}  // namespace

int main(int argc, char** argv) {
  const double floor_factor = TakeFloorFactor(argc, argv);
  // Interleaved unless the command line says otherwise (a later flag wins).
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args{argv[0], interleave};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  VerdictReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                 : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (!reporter.figures().contains("BM_Floor")) {
    std::printf("BM_Floor did not run: no floor to measure the start-up against\n");
    return 1;
  }
  const double floor_ms = reporter.figures().at("BM_Floor").median_ms;
  bool met = true;
  for (const auto& [name, figures] : reporter.figures()) {
    if (name == "BM_Floor") {
      std::printf("%s: median %.2f ms (starting /bin/true), peak %.2f MiB\n", name.c_str(),
                  figures.median_ms, figures.peak_mib);
      continue;
    }
    const double target_ms = floor_factor * floor_ms;
    const bool ok = figures.median_ms <= target_ms && figures.peak_mib <= kPeakTargetMiB;
    met = met && ok;
    std::printf("%s: median %.2f ms (target %.2f, %.1f x floor), peak %.2f MiB (target %.0f): %s\n",
                name.c_str(), figures.median_ms, target_ms, floor_factor, figures.peak_mib,
                kPeakTargetMiB, ok ? "met" : "MISSED");
  }
  return met ? 0 : 1;
}
