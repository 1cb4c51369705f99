// What the transfer benchmarks share: a test file of pseudo-random bytes, the
// peak resident memory of the running process, the copy command's part size,
// and the settings, folder, timing and reading of the resume checks' rounds
// and the first rows of their summaries.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zib_bench {

// The peak resident size of this process so far, in KiB.
inline long PeakKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  }
  return -1;
}

inline bool WriteTestFile(const std::string& path, std::int64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  std::uint64_t x = 88172645463325252ULL;
  for (std::int64_t written = 0; written < size; written += 1 << 20) {
    for (std::uint64_t& word : block) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      word = x;
    }
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(std::min<std::int64_t>(size - written, 1 << 20)));
  }
  return static_cast<bool>(out);
}

// The part size the copy command picks for a file of size bytes.
inline std::int64_t DefaultPartSize(std::int64_t size) {
  std::int64_t part = std::max<std::int64_t>(
      static_cast<std::int64_t>(std::ceil(static_cast<double>(size) / 10000)), 102400);
  std::int64_t count = (size - 1) / part + 1;
  while (count > 1000 && part < 524288000) {
    count /= 5;
    part = static_cast<std::int64_t>(std::ceil(static_cast<double>(size) / count));
  }
  while (part < 1048576 && count > 20) {
    part *= 5;
    count = (size - 1) / part + 1;
  }
  return part;
}

// The rounds the resume checks run: --rounds=N, else 3.
inline int RoundsOf(int argc, char** argv) {
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("--rounds=")) rounds = std::atoi(argv[i] + 9);
  }
  return rounds;
}

// The size of their file: ZIB_BENCH_MIB MiB, else 1 GiB.
inline std::int64_t BenchBytes() {
  const char* mib = std::getenv("ZIB_BENCH_MIB");
  return (mib != nullptr ? std::atoll(mib) : 1024) << 20;
}

// A new folder named after pattern (ending in XXXXXX), in memory where
// /dev/shm is; empty when it cannot be made.
inline std::string ScratchDir(const std::string& pattern) {
  std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                   ? std::filesystem::path("/dev/shm")
                                   : std::filesystem::temp_directory_path();
  std::string dir = base / pattern;
  return mkdtemp(dir.data()) != nullptr ? dir : "";
}

// The seconds f takes; a failure ends the program.
inline double Timed(const char* what, const std::function<bool()>& f) {
  const auto start = std::chrono::steady_clock::now();
  if (!f()) {
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline bool Succeeded(const char* what, const base::Result<void>& done) {
  if (!done) std::fprintf(stderr, "%s: %s\n", what, done.error().message().c_str());
  return done.has_value();
}

// Reads the first `bytes` of the file once (all of it when negative), as a
// check reads them, keeping nothing.
inline bool ReadThrough(const std::string& path, std::int64_t bytes = -1) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  constexpr std::int64_t kChunk = 1 << 20;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kChunk);
  ssize_t n = 0;
  while (bytes != 0 &&
         (n = ::read(fd, buffer.get(), bytes < 0 ? kChunk : std::min(bytes, kChunk))) > 0) {
    if (bytes > 0) bytes -= n;
  }
  ::close(fd);
  return n >= 0 && bytes <= 0;
}

// The summary's first rows of a resume check: the transfer afresh and the
// resume of every part but the last beside its target share of it. Gives
// that share.
inline double PrintResumeRows(const char* transfer, std::int64_t size, std::int64_t partSize,
                              int workers, double afresh, double resume, double target) {
  const double ratio = resume / afresh;
  std::printf("%lld MiB in parts of %lld bytes, %d workers\n", static_cast<long long>(size >> 20),
              static_cast<long long>(partSize), workers);
  std::printf("%s afresh with checkpoint: %.3f s (%.0f MB/s)\n", transfer, afresh,
              static_cast<double>(size) / afresh / 1e6);
  std::printf(
      "resume of every part but the last: %.3f s, %.0f%% of afresh (target at most %.0f%%)\n",
      resume, 100 * ratio, 100 * target);
  return ratio;
}

}  // namespace zib_bench
