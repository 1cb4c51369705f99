// What the transfer benchmarks share: a test file of pseudo-random bytes, the
// peak resident memory of the running process and the copy command's part size.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

}  // namespace zib_bench
