// Large transfers against vemo-fake-zib on loopback.
//
// Upload: the same 1 GiB file PUT by the client and by `curl -T` (to a URL the
// client signs), in alternating rounds within one run, so that both meet the
// same machine and the same server. The target is at least 80% of curl's rate.
//
// Download: a child process (this program with --download) reads the object
// back through the client, handing the body to a sink that keeps nothing,
// and reports its own peak resident memory at the end. The target is under
// 64 MiB for the 1 GiB body.
//
// The program ends with a verdict and exits 1 when a target is missed.
// --rounds=N sets the upload rounds (3); ZIB_BENCH_MIB the size (1024).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.h"
#include "base/file_source.h"
#include "base/process.h"
#include "bench_support.h"
#include "build_paths/build_paths.h"
#include "fakes/loopback/spawn.h"
#include "zib/bucket.h"

namespace {

using zib_bench::PeakKib;
using zib_bench::WriteTestFile;

constexpr char kAccessId[] = "BENCHID";
constexpr char kAccessKey[] = "bench-secret";
constexpr double kUploadTarget = 0.8;
constexpr double kPeakTargetMiB = 64;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Keeps nothing, counts everything.
class Discard : public base::ByteSink {
 public:
  base::Result<void> Write(std::string_view data) override {
    bytes += static_cast<std::int64_t>(data.size());
    return {};
  }
  std::int64_t bytes = 0;
};

base::Result<zib::Bucket> OpenBucket(const std::string& endpoint) {
  base::Result<zib::Client> client = zib::New(endpoint, kAccessId, kAccessKey);
  if (!client) return base::Fail(client.error());
  return client->Bucket("bench");
}

// One PUT of the file through the client; its wall time, or a negative
// number when it failed.
double ClientPut(const zib::Bucket& bucket, const std::string& path) {
  base::Result<std::unique_ptr<base::FileSource>> file = base::FileSource::Open(path);
  if (!file) return -1;
  Clock::time_point start = Clock::now();
  zib::DoResult put = bucket.Do("PUT", "client.bin", {}, {}, file->get(), nullptr);
  double took = Seconds(Clock::now() - start);
  if (!put.ok()) {
    std::fprintf(stderr, "client PUT failed: %s\n", put.error->message().c_str());
    return -1;
  }
  if (put.response->ClientCRC != put.response->ServerCRC) {
    std::fprintf(stderr, "client PUT: CRC-64 differs from the server's\n");
    return -1;
  }
  return took;
}

double CurlPut(const zib::Bucket& bucket, const std::string& path) {
  zib::ParamMap params;
  std::int64_t expires = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count() +
                         3600;
  base::Result<std::string> url =
      bucket.Client.Conn->signURL("PUT", "bench", "curl.bin", expires, params, {});
  if (!url) return -1;
  Clock::time_point start = Clock::now();
  base::Result<base::ProcessResult> run = base::SystemProcessRunner().Run(
      {.argv = {"curl", "-s", "-S", "-f", "-T", path, "-o", "/dev/null", *url},
       .err = base::ChildOutput::kCapture});
  double took = Seconds(Clock::now() - start);
  if (!run || !run->ok()) {
    std::fprintf(stderr, "curl PUT failed: %s\n", run ? run->err.c_str() : "not started");
    return -1;
  }
  return took;
}

// The child: reads the object through the client and reports.
int Download(const std::string& endpoint, const std::string& key) {
  base::Result<zib::Bucket> bucket = OpenBucket(endpoint);
  if (!bucket) return 1;
  Clock::time_point start = Clock::now();
  zib::DoResult got = bucket->Do("GET", key, {}, {}, nullptr, nullptr);
  if (!got.ok()) {
    std::fprintf(stderr, "GET failed: %s\n", got.error->message().c_str());
    return 1;
  }
  Discard sink;
  base::Result<std::int64_t> copied = base::Copy(*got.response, sink);
  if (!copied) {
    std::fprintf(stderr, "GET body failed: %s\n", copied.error().message().c_str());
    return 1;
  }
  std::printf("%lld %ld %.3f\n", static_cast<long long>(sink.bytes), PeakKib(),
              Seconds(Clock::now() - start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--download") return Download(argv[2], argv[3]);
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("--rounds=")) rounds = std::atoi(argv[i] + 9);
  }
  const char* mib_text = std::getenv("ZIB_BENCH_MIB");
  const std::int64_t size = (mib_text != nullptr ? std::atoll(mib_text) : 1024) << 20;

  fakes::loopback::SpawnedServer server(
      {BinaryPath(VEMO_FAKE_ZIB), "--port", "0", "--access-id", kAccessId},
      {std::string("VEMO_FAKE_ACCESS_KEY=") + kAccessKey});
  int port = server.Port("vemo-fake-zib listening on 127.0.0.1:");
  if (port <= 0) {
    std::fprintf(stderr, "vemo-fake-zib did not start\n");
    return 1;
  }
  const std::string endpoint = "127.0.0.1:" + std::to_string(port);
  std::string dir = std::filesystem::temp_directory_path() / "zib-bench-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) return 1;
  std::string path = dir + "/upload.bin";
  if (!WriteTestFile(path, size)) return 1;
  base::Result<zib::Bucket> bucket = OpenBucket(endpoint);
  if (!bucket) return 1;

  double best_client = 1e9, best_curl = 1e9;
  for (int round = 0; round < rounds; ++round) {
    double client = ClientPut(*bucket, path);
    double curl = CurlPut(*bucket, path);
    if (client < 0 || curl < 0) return 1;
    std::printf("round %d: client %.0f MB/s, curl -T %.0f MB/s\n", round + 1, size / client / 1e6,
                size / curl / 1e6);
    best_client = std::min(best_client, client);
    best_curl = std::min(best_curl, curl);
  }
  std::filesystem::remove_all(dir);

  base::Result<base::ProcessResult> child = base::SystemProcessRunner().Run(
      {.argv = {"/proc/self/exe", "--download", endpoint, "client.bin"},
       .out = base::ChildOutput::kCapture,
       .err = base::ChildOutput::kCapture});
  long long bytes = 0;
  long peak_kib = 0;
  double seconds = 0;
  if (!child || !child->ok() ||
      std::sscanf(child->out.c_str(), "%lld %ld %lf", &bytes, &peak_kib, &seconds) != 3) {
    std::fprintf(stderr, "download failed: %s\n", child ? child->err.c_str() : "not started");
    return 1;
  }

  double ratio = best_curl / best_client;
  double peak_mib = peak_kib / 1024.0;
  std::printf(
      "upload of %lld MiB: client %.0f MB/s, curl -T %.0f MB/s, %.0f%% of curl (target %.0f%%)\n",
      static_cast<long long>(size >> 20), size / best_client / 1e6, size / best_curl / 1e6,
      100 * ratio, 100 * kUploadTarget);
  std::printf("download of %lld MiB: %.0f MB/s, peak memory %.1f MiB (target under %.0f MiB)\n",
              bytes >> 20, bytes / seconds / 1e6, peak_mib, kPeakTargetMiB);
  bool ok = ratio >= kUploadTarget && peak_mib < kPeakTargetMiB && bytes == size;
  std::printf("%s\n", ok ? "targets met" : "TARGET MISSED");
  return ok ? 0 : 1;
}
