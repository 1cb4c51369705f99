// cp uploading to vemo-fake-zib on loopback, beside a plain sender of the
// same requests in the same run:
// - 10,000 files of 4 KiB, `cp -r -f` with 3 transfer tasks against 3
//   threads sending one PutObjectFromFile each per file: target at least 70%
//   of the plain sender's files per second, and a peak memory of the cp
//   process of at most 64 MiB; and against 3 threads of bare libcurl, each
//   with its kept-alive connection, sending the same signed PUT per file
//   (the file read, the signature, one request): target at least 80%;
// - one 1 GiB file, `cp` at its defaults (parts of 2,684,355 bytes, 10
//   workers) against the same parts sent by 10 plain threads (initiate, the
//   parts, complete): target at least 80% of the plain sender's throughput.
// - the same 1 GiB object downloaded by `cp` with 8 part workers against
//   `curl` reading it through a signed URL: target at least 80% of curl's
//   throughput; the peak memory of the cp process is shown.
// - the small files again, each to a new object without -f (a HEAD and a
//   PUT each): target at most 2.2 times the time of the same with -f.
// Also shown, without a target: the small files through the options map of
// `vemocmd upload` (no force, no threshold: a HEAD and a multipart upload
// with a checkpoint per file).
//
// Every run is a child process (this program with --run) that reports its
// time and peak resident memory. Exits 1 when a target is missed.
// ZIB_BENCH_FILES and ZIB_BENCH_MIB change the sizes (10000, 1024).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "base/curl_library.h"
#include "base/digest.h"
#include "base/file.h"
#include "base/process.h"
#include "bench_support.h"
#include "build_paths/build_paths.h"
#include "fakes/loopback/spawn.h"
#include "zib/bucket.h"
#include "zibutil/lib/command_manager.h"
#include "zibutil/lib/transfer_engine.h"

namespace {

namespace fs = std::filesystem;
using zib_bench::PeakKib;
using zib_bench::WriteTestFile;

constexpr char kAccessId[] = "BENCHID";
constexpr char kAccessKey[] = "bench-secret";
constexpr int kTasks = 3;
constexpr double kFilesTarget = 0.7;
constexpr double kCurlFilesTarget = 0.8;
constexpr double kBytesTarget = 0.8;
constexpr double kMemoryTargetMiB = 64;
constexpr double kNewFilesTarget = 2.2;

using Clock = std::chrono::steady_clock;

std::vector<std::string> FilesOf(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path().string());
  std::ranges::sort(files);
  return files;
}

// Sends items[i] with send(i) from `threads` threads.
bool Parallel(int threads, size_t count, const std::function<bool(size_t)>& send) {
  std::atomic<size_t> next = 0;
  std::atomic<bool> ok = true;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (size_t i = next++; i < count && ok; i = next++) {
        if (!send(i)) ok = false;
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  return ok;
}

base::Result<void> Cp(const std::string& how, const std::string& endpoint, const std::string& src,
                      const std::string& dest, const std::string& cpDir) {
  zibutil::OptionMapType options = {
      {"endpoint", endpoint},
      {"accessKeyID", std::string(kAccessId)},
      {"accessKeySecret", std::string(kAccessKey)},
      {"checkpointDir", cpDir},
      {"recursive", how == "cp-dir" || how == "cp-new" || how == "upload-map"},
      {"routines", std::string()},
  };
  if (how != "upload-map") {
    options["bigfileThreshold"] = std::string();
    options["retryTimes"] = std::string();
  }
  if (how != "upload-map" && how != "cp-new") options["force"] = true;
  if (how == "cp-get") options["parallel"] = std::string("8");
  zibutil::CommandManager manager;
  manager.Init();
  auto ran = how == "cp-get" ? manager.RunCommand("cp", {"zib://bench/plain.bin", src}, options)
                             : manager.RunCommand("cp", {src, dest}, options);
  if (!ran) return base::Fail(ran.error());
  return {};
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// One signed PUT of the file's bytes through a bare libcurl handle: the
// signed headers of cp's PUT of a file without an extension, signed alike.
bool CurlPut(const base::CurlFunctions& curl, CURL* handle, const std::string& endpoint,
             const std::string& key, const std::string& path) {
  base::Result<std::string> body = base::ReadFile(path);
  if (!body) return false;
  char date[64];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  const std::string type = "application/octet-stream";
  auto mac = base::HmacSha1(kAccessKey, "PUT\n\n" + type + "\n" + date + "\n/bench/" + key);
  if (!mac) return false;
  const std::string headers[] = {
      "Content-Type: " + type, std::string("Date: ") + date,
      "Authorization: ZIB " + std::string(kAccessId) + ":" + base::Base64Encode(*mac), "Expect:"};
  curl_slist* list = nullptr;
  for (const std::string& header : headers) list = curl.slist_append(list, header.c_str());
  const std::string url = "http://" + endpoint + "/bench/" + key;
  curl.easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PUT");
  curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(handle, CURLOPT_POSTFIELDS, body->data());
  curl.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  curl.easy_setopt(handle, CURLOPT_HTTPHEADER, list);
  curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, Discard);
  long status = 0;
  const bool sent = curl.easy_perform(handle) == CURLE_OK &&
                    curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                    status == 200;
  curl.slist_free_all(list);
  return sent;
}

// The small files sent by bare libcurl from kTasks threads.
base::Result<void> CurlFiles(const std::string& endpoint, const std::vector<std::string>& files) {
  base::Result<const base::CurlFunctions*> curl = base::CurlLibrary();
  if (!curl) return base::Fail(curl.error());
  std::vector<CURL*> handles;
  for (int t = 0; t < kTasks; ++t) handles.push_back((*curl)->easy_init());
  std::atomic<int> slot = 0;
  thread_local CURL* mine = nullptr;
  bool ok = Parallel(kTasks, files.size(), [&](size_t i) {
    if (mine == nullptr) mine = handles[slot++];
    return CurlPut(**curl, mine, endpoint, "plain-curl/" + fs::path(files[i]).filename().string(),
                   files[i]);
  });
  for (CURL* handle : handles) (*curl)->easy_cleanup(handle);
  if (!ok) return base::Fail(base::ErrorKind::kUnknown, "a PUT failed");
  return {};
}

// The big file's parts as cp cuts them, sent by plain threads.
base::Result<void> PlainParts(const zib::Bucket& bucket, const std::string& path) {
  const std::int64_t size = static_cast<std::int64_t>(fs::file_size(path));
  const zibutil::PartOption part = zibutil::preparePartOption(size, -1, 0);
  auto imur = bucket.InitiateMultipartUpload("plain.bin");
  if (!imur) return base::Fail(imur.error());
  const std::int64_t count = (size - 1) / part.partSize + 1;
  std::vector<zib::UploadPart> parts(static_cast<size_t>(count));
  bool ok = Parallel(part.routines, parts.size(), [&](size_t i) {
    const std::int64_t offset = static_cast<std::int64_t>(i) * part.partSize;
    auto sent = bucket.UploadPartFromFile(
        *imur, path, offset, std::min(part.partSize, size - offset), static_cast<int>(i) + 1);
    if (sent) parts[i] = *sent;
    return sent.has_value();
  });
  if (!ok) return base::Fail(base::ErrorKind::kUnknown, "a part failed");
  auto done = bucket.CompleteMultipartUpload(*imur, parts);
  if (!done) return base::Fail(done.error());
  return {};
}

// The child: one run, then "BENCH seconds peak-KiB" on standard error.
int Run(const std::string& how, const std::string& endpoint, const std::string& src,
        const std::string& cpDir) {
  base::Result<zib::Client> client = zib::New(endpoint, kAccessId, kAccessKey);
  if (!client) return 1;
  base::Result<zib::Bucket> bucket = client->Bucket("bench");
  if (!bucket) return 1;
  std::vector<std::string> files =
      how == "plain-dir" || how == "curl-dir" ? FilesOf(src) : std::vector<std::string>();
  Clock::time_point start = Clock::now();
  base::Result<void> done;
  if (how == "plain-dir") {
    if (!Parallel(kTasks, files.size(), [&](size_t i) {
          return bucket
              ->PutObjectFromFile("plain/" + fs::path(files[i]).filename().string(), files[i])
              .has_value();
        })) {
      done = base::Fail(base::ErrorKind::kUnknown, "a PUT failed");
    }
  } else if (how == "curl-dir") {
    done = CurlFiles(endpoint, files);
  } else if (how == "plain-big") {
    done = PlainParts(*bucket, src);
  } else {
    // New objects in every round for the run that checks whether they exist.
    const std::string round = how == "cp-new" ? "-" + std::to_string(getpid()) : "";
    done = Cp(how, endpoint, src, "zib://bench/" + how + round + "/", cpDir);
  }
  if (!done) {
    std::fprintf(stderr, "%s failed: %s\n", how.c_str(), done.error().message().c_str());
    return 1;
  }
  std::fprintf(stderr, "BENCH %.3f %ld\n",
               std::chrono::duration<double>(Clock::now() - start).count(), PeakKib());
  return 0;
}

struct Measured {
  double seconds = 1e9;
  double peakMiB = 0;
};

// curl reading the object into path through a signed URL.
bool CurlGet(const std::string& endpoint, const std::string& path, Measured& best) {
  base::Result<zib::Client> client = zib::New(endpoint, kAccessId, kAccessKey);
  if (!client) return false;
  base::Result<zib::Bucket> bucket = client->Bucket("bench");
  if (!bucket) return false;
  base::Result<std::string> url = bucket->SignURL("plain.bin", "GET", 3600);
  if (!url) return false;
  Clock::time_point start = Clock::now();
  base::Result<base::ProcessResult> run = base::SystemProcessRunner().Run(
      {.argv = {"curl", "-s", "-S", "-f", "-o", path, *url}, .err = base::ChildOutput::kCapture});
  if (!run || !run->ok()) {
    std::fprintf(stderr, "curl GET failed: %s\n", run ? run->err.c_str() : "not started");
    return false;
  }
  best.seconds =
      std::min(best.seconds, std::chrono::duration<double>(Clock::now() - start).count());
  return true;
}

bool Child(const char* how, const std::string& endpoint, const std::string& src,
           const std::string& cpDir, Measured& best) {
  base::Result<base::ProcessResult> child = base::SystemProcessRunner().Run(
      {.argv = {"/proc/self/exe", "--run", how, endpoint, src, cpDir},
       .out = base::ChildOutput::kCapture,
       .err = base::ChildOutput::kCapture});
  double seconds = 0;
  long peak = 0;
  const size_t at = child ? child->err.rfind("BENCH ") : std::string::npos;
  if (!child || !child->ok() || at == std::string::npos ||
      std::sscanf(child->err.c_str() + at, "BENCH %lf %ld", &seconds, &peak) != 2) {
    std::fprintf(stderr, "%s failed: %s\n", how, child ? child->err.c_str() : "not started");
    return false;
  }
  best.seconds = std::min(best.seconds, seconds);
  best.peakMiB = std::max(best.peakMiB, peak / 1024.0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string_view(argv[1]) == "--run") {
    return Run(argv[2], argv[3], argv[4], argv[5]);
  }
  const char* files_text = std::getenv("ZIB_BENCH_FILES");
  const char* mib_text = std::getenv("ZIB_BENCH_MIB");
  const int fileCount = files_text != nullptr ? std::atoi(files_text) : 10000;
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
  fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string dir = base / "zibutil-bench-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) return 1;
  const std::string small = dir + "/small", big = dir + "/big.bin", cpDir = dir + "/cp";
  fs::create_directories(small);
  const std::string block(4096, 'x');
  for (int i = 0; i < fileCount; ++i) std::ofstream(small + "/f" + std::to_string(i)) << block;
  if (!WriteTestFile(big, size)) return 1;

  Measured plainDir, curlDir, cpDirRun, cpNew, uploadMap, plainBig, cpBig, curlGet, cpGet;
  const std::string got = dir + "/got.bin";
  for (int round = 0; round < 2; ++round) {
    if (!Child("plain-dir", endpoint, small, cpDir, plainDir) ||
        !Child("curl-dir", endpoint, small, cpDir, curlDir) ||
        !Child("cp-dir", endpoint, small, cpDir, cpDirRun) ||
        !Child("cp-new", endpoint, small, cpDir, cpNew) ||
        !Child("plain-big", endpoint, big, cpDir, plainBig) ||
        !Child("cp-file", endpoint, big, cpDir, cpBig) || !CurlGet(endpoint, got, curlGet) ||
        !Child("cp-get", endpoint, got, cpDir, cpGet)) {
      return 1;
    }
  }
  if (!Child("upload-map", endpoint, small, cpDir, uploadMap)) return 1;
  const bool same = fs::file_size(got) == static_cast<std::uintmax_t>(size);
  fs::remove_all(dir);

  const double filesRatio = plainDir.seconds / cpDirRun.seconds;
  const double curlFilesRatio = curlDir.seconds / cpDirRun.seconds;
  const double bytesRatio = plainBig.seconds / cpBig.seconds;
  std::printf(
      "%d files of 4 KiB: cp %.0f files/s, plain sender %.0f files/s, %.0f%% (target %.0f%%); "
      "cp peak %.1f MiB (target at most %.0f MiB)\n",
      fileCount, fileCount / cpDirRun.seconds, fileCount / plainDir.seconds, 100 * filesRatio,
      100 * kFilesTarget, cpDirRun.peakMiB, kMemoryTargetMiB);
  std::printf("the same beside bare libcurl: %.0f files/s, %.0f%% (target %.0f%%)\n",
              fileCount / curlDir.seconds, 100 * curlFilesRatio, 100 * kCurlFilesTarget);
  const double newRatio = cpNew.seconds / cpDirRun.seconds;
  std::printf(
      "the same to new objects without -f: %.0f files/s, %.2f times the time (target at most "
      "%.1f)\n",
      fileCount / cpNew.seconds, newRatio, kNewFilesTarget);
  std::printf("the same through the upload's options map: %.0f files/s, peak %.1f MiB\n",
              fileCount / uploadMap.seconds, uploadMap.peakMiB);
  std::printf(
      "%lld MiB file: cp %.0f MB/s, plain sender %.0f MB/s, %.0f%% (target %.0f%%); cp peak "
      "%.1f MiB\n",
      static_cast<long long>(size >> 20), size / cpBig.seconds / 1e6, size / plainBig.seconds / 1e6,
      100 * bytesRatio, 100 * kBytesTarget, cpBig.peakMiB);
  const double getRatio = curlGet.seconds / cpGet.seconds;
  std::printf(
      "%lld MiB download: cp %.0f MB/s, curl %.0f MB/s, %.0f%% (target %.0f%%); cp peak %.1f "
      "MiB\n",
      static_cast<long long>(size >> 20), size / cpGet.seconds / 1e6, size / curlGet.seconds / 1e6,
      100 * getRatio, 100 * kBytesTarget, cpGet.peakMiB);
  const bool ok = same && filesRatio >= kFilesTarget && curlFilesRatio >= kCurlFilesTarget &&
                  bytesRatio >= kBytesTarget && getRatio >= kBytesTarget &&
                  cpDirRun.peakMiB <= kMemoryTargetMiB && newRatio <= kNewFilesTarget;
  std::printf("%s\n", ok ? "targets met" : "TARGET MISSED");
  return ok ? 0 : 1;
}
