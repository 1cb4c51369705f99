// The resumable transfers against vemo-fake-zib on loopback: a 1 GiB file
// uploaded with UploadFile and downloaded with DownloadFile at the default
// part size of the copy command for that size and 8 workers, each beside one
// plain sequential request of the same bytes (PutObjectFromFile,
// GetObjectToFile) in alternating rounds of the same run.
//
// Targets: the multipart rate at least 80% of the sequential one, both ways,
// and the peak memory of the process doing a multipart transfer at most part
// size x workers + 32 MiB. Every transfer runs in a child process (this
// program with --run) that reports its own peak resident memory.
//
// The program ends with a verdict and exits 1 when a target is missed.
// --rounds=N sets the rounds (2); ZIB_BENCH_MIB the size (1024),
// ZIB_BENCH_WORKERS the workers (8).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"
#include "bench_support.h"
#include "build_paths/build_paths.h"
#include "fakes/loopback/spawn.h"
#include "zib/bucket.h"

namespace {

using zib_bench::DefaultPartSize;
using zib_bench::PeakKib;
using zib_bench::WriteTestFile;

constexpr char kAccessId[] = "BENCHID";
constexpr char kAccessKey[] = "bench-secret";
constexpr int kWorkers = 8;
constexpr double kRateTarget = 0.8;
constexpr double kSlackMiB = 32;

using Clock = std::chrono::steady_clock;

// The child: one transfer, then "seconds peak-KiB".
int Run(std::string_view how, const std::string& endpoint, const std::string& path,
        std::int64_t partSize) {
  base::Result<zib::Client> client = zib::New(endpoint, kAccessId, kAccessKey);
  if (!client) return 1;
  base::Result<zib::Bucket> bucket = client->Bucket("bench");
  if (!bucket) return 1;
  const char* workers = std::getenv("ZIB_BENCH_WORKERS");
  std::vector<zib::Option> options = {zib::Routines(workers ? std::atoi(workers) : kWorkers)};
  Clock::time_point start = Clock::now();
  base::Result<void> done;
  if (how == "put") done = bucket->PutObjectFromFile("bench.bin", path);
  if (how == "upload") done = bucket->UploadFile("bench.bin", path, partSize, options);
  if (how == "get") done = bucket->GetObjectToFile("bench.bin", path);
  if (how == "download") done = bucket->DownloadFile("bench.bin", path, partSize, options);
  if (!done) {
    std::fprintf(stderr, "%s failed: %s\n", std::string(how).c_str(),
                 done.error().message().c_str());
    return 1;
  }
  std::printf("%.3f %ld\n", std::chrono::duration<double>(Clock::now() - start).count(), PeakKib());
  return 0;
}

struct Measured {
  double seconds = 0;
  double peakMiB = 0;
};

bool Child(const char* how, const std::string& endpoint, const std::string& path,
           std::int64_t partSize, Measured& out) {
  base::Result<base::ProcessResult> child = base::SystemProcessRunner().Run(
      {.argv = {"/proc/self/exe", "--run", how, endpoint, path, std::to_string(partSize)},
       .out = base::ChildOutput::kCapture,
       .err = base::ChildOutput::kCapture});
  long peak = 0;
  if (!child || !child->ok() ||
      std::sscanf(child->out.c_str(), "%lf %ld", &out.seconds, &peak) != 2) {
    std::fprintf(stderr, "%s failed: %s\n", how, child ? child->err.c_str() : "not started");
    return false;
  }
  out.peakMiB = peak / 1024.0;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string_view(argv[1]) == "--run") {
    return Run(argv[2], argv[3], argv[4], std::atoll(argv[5]));
  }
  int rounds = 2;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("--rounds=")) rounds = std::atoi(argv[i] + 9);
  }
  const char* mib_text = std::getenv("ZIB_BENCH_MIB");
  const std::int64_t size = (mib_text != nullptr ? std::atoll(mib_text) : 1024) << 20;
  const std::int64_t partSize = DefaultPartSize(size);

  fakes::loopback::SpawnedServer server(
      {BinaryPath(VEMO_FAKE_ZIB), "--port", "0", "--access-id", kAccessId},
      {std::string("VEMO_FAKE_ACCESS_KEY=") + kAccessKey});
  int port = server.Port("vemo-fake-zib listening on 127.0.0.1:");
  if (port <= 0) {
    std::fprintf(stderr, "vemo-fake-zib did not start\n");
    return 1;
  }
  const std::string endpoint = "127.0.0.1:" + std::to_string(port);
  // Files in memory when the system has a memory file system, so that the
  // disk's write-back does not decide the rates.
  std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                   ? std::filesystem::path("/dev/shm")
                                   : std::filesystem::temp_directory_path();
  std::string dir = base / "zib-bench-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) return 1;
  std::string source = dir + "/source.bin", target = dir + "/target.bin";
  if (!WriteTestFile(source, size)) return 1;

  Measured put{1e9}, upload{1e9}, get{1e9}, download{1e9};
  double uploadPeak = 0, downloadPeak = 0;
  for (int round = 0; round < rounds; ++round) {
    Measured m;
    if (!Child("put", endpoint, source, partSize, m)) return 1;
    put.seconds = std::min(put.seconds, m.seconds);
    if (!Child("upload", endpoint, source, partSize, m)) return 1;
    upload.seconds = std::min(upload.seconds, m.seconds);
    uploadPeak = std::max(uploadPeak, m.peakMiB);
    if (!Child("get", endpoint, target, partSize, m)) return 1;
    get.seconds = std::min(get.seconds, m.seconds);
    if (!Child("download", endpoint, target, partSize, m)) return 1;
    download.seconds = std::min(download.seconds, m.seconds);
    downloadPeak = std::max(downloadPeak, m.peakMiB);
    std::printf(
        "round %d: upload %.0f MB/s (sequential %.0f), download %.0f MB/s (sequential %.0f)\n",
        round + 1, size / upload.seconds / 1e6, size / put.seconds / 1e6,
        size / download.seconds / 1e6, size / get.seconds / 1e6);
  }
  bool same = std::filesystem::file_size(target) == static_cast<std::uintmax_t>(size);
  std::filesystem::remove_all(dir);

  const double memoryTarget = partSize * kWorkers / 1048576.0 + kSlackMiB;
  double uploadRatio = put.seconds / upload.seconds;
  double downloadRatio = get.seconds / download.seconds;
  std::printf("%lld MiB in parts of %lld bytes, %d workers\n", static_cast<long long>(size >> 20),
              static_cast<long long>(partSize), kWorkers);
  std::printf(
      "upload: %.0f MB/s, sequential %.0f MB/s, %.0f%% (target %.0f%%); peak %.1f MiB "
      "(target at most %.1f MiB)\n",
      size / upload.seconds / 1e6, size / put.seconds / 1e6, 100 * uploadRatio, 100 * kRateTarget,
      uploadPeak, memoryTarget);
  std::printf(
      "download: %.0f MB/s, sequential %.0f MB/s, %.0f%% (target %.0f%%); peak %.1f MiB "
      "(target at most %.1f MiB)\n",
      size / download.seconds / 1e6, size / get.seconds / 1e6, 100 * downloadRatio,
      100 * kRateTarget, downloadPeak, memoryTarget);
  bool ok = same && uploadRatio >= kRateTarget && downloadRatio >= kRateTarget &&
            uploadPeak <= memoryTarget && downloadPeak <= memoryTarget;
  std::printf("%s\n", ok ? "targets met" : "TARGET MISSED");
  return ok ? 0 : 1;
}
