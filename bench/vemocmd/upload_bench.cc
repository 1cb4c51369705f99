// `vemocmd upload` of a 1 GiB file through the S3-compatible path to the
// s3rver test store on loopback, beside `curl -T` of the same file to the
// same store, in alternating rounds within one run. The platform test server
// grants a bucket of that store with no security token.
//
// Targets: at least 90% of curl's rate (best round against best round), and
// a peak resident memory of the vemocmd process under 64 MiB. The program
// ends with a verdict and exits 1 when a target is missed.
// --rounds=N sets the rounds (3); VEMO_BENCH_MIB the size (1024).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/shell_quote.h"
#include "build_paths/build_paths.h"
#include "fakes/platform/server.h"
#include "fakes/s3/store.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kRateTarget = 0.9;
constexpr double kPeakTargetMiB = 64;

struct Child {
  double seconds = -1;  // negative: it failed
  double peak_mib = 0;
};

// Runs the program with its output dropped; wall time and peak memory.
Child Spawn(std::vector<std::string> argv, const std::vector<std::string>& extra_env) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp, argp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Clock::time_point start = Clock::now();
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Child child;
  if (spawned != 0) return child;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    child.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  child.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024;
  return child;
}

// Random bytes, so that nothing on the way can shrink them.
bool WriteTestFile(const std::string& path, std::int64_t mib) {
  Child made =
      Spawn({"bash", "-c",
             "head -c " + std::to_string(mib << 20) + " /dev/urandom > " + base::ShellQuote(path)},
            {});
  return made.seconds >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with("--rounds=")) rounds = std::max(1, std::atoi(argv[i] + 9));
  }
  const char* mib_text = std::getenv("VEMO_BENCH_MIB");
  std::int64_t mib = mib_text != nullptr ? std::atoll(mib_text) : 1024;

  fakes::s3::Store store({"bench"});
  if (!store.ok()) {
    std::fprintf(stderr, "%s\n", store.problem().c_str());
    return 1;
  }
  fakes::platform::Server platform({.access_id = "bench-id", .access_key = "bench-key"});
  if (!platform.Start()) return 1;
  platform.SetZibCredentials({{"SecurityToken", ""},
                              {"AccessKeyId", "id"},
                              {"AccessKeySecret", "secret"},
                              {"Endpoint", store.endpoint()},
                              {"Bucket", "bench"},
                              {"Path", "bench"}});

  fs::path dir = fs::temp_directory_path() / ("vemocmd_upload_bench_" + std::to_string(getpid()));
  fs::create_directories(dir / "home");
  const std::string file = (dir / "upload.bin").string();
  if (!WriteTestFile(file, mib)) return 1;

  std::vector<std::string> vemocmd = {BinaryPath(VEMOCMD_PATH),
                                      "--access_id",
                                      "bench-id",
                                      "--access_key",
                                      "bench-key",
                                      "--endpoint",
                                      platform.endpoint(),
                                      "--authentication",
                                      "zot",
                                      "upload",
                                      file};
  std::vector<std::string> curl = {
      "curl", "-s",        "-S",
      "-f",   "-T",        file,
      "-o",   "/dev/null", "http://" + store.endpoint() + "/bench/curl.bin"};
  std::vector<std::string> env = {"HOME=" + (dir / "home").string()};
  double best_tool = 0, best_curl = 0, peak = 0;
  bool failed = false;
  for (int round = 0; round < rounds; ++round) {
    Child tool = Spawn(vemocmd, env);
    Child reference = Spawn(curl, {});
    if (tool.seconds < 0 || reference.seconds < 0) {
      std::fprintf(stderr, "round %d: %s failed\n", round + 1,
                   tool.seconds < 0 ? "vemocmd" : "curl");
      failed = true;
      break;
    }
    double tool_rate = static_cast<double>(mib) / tool.seconds;
    double curl_rate = static_cast<double>(mib) / reference.seconds;
    std::printf("round %d: vemocmd %.1f MiB/s (peak %.1f MiB), curl %.1f MiB/s\n", round + 1,
                tool_rate, tool.peak_mib, curl_rate);
    best_tool = std::max(best_tool, tool_rate);
    best_curl = std::max(best_curl, curl_rate);
    peak = std::max(peak, tool.peak_mib);
  }
  platform.Stop();
  fs::remove_all(dir);
  if (failed) return 1;

  double ratio = best_tool / best_curl;
  bool rate_ok = ratio >= kRateTarget, peak_ok = peak < kPeakTargetMiB;
  std::printf(
      "upload %lld MiB: vemocmd %.1f MiB/s, curl %.1f MiB/s: %.0f%% of curl (target %.0f%%) %s\n",
      static_cast<long long>(mib), best_tool, best_curl, ratio * 100, kRateTarget * 100,
      rate_ok ? "ok" : "MISSED");
  std::printf("peak memory of vemocmd: %.1f MiB (target under %.0f MiB) %s\n", peak, kPeakTargetMiB,
              peak_ok ? "ok" : "MISSED");
  return rate_ok && peak_ok ? 0 : 1;
}
