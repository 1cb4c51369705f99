// What the transfer benchmarks share: a test file of pseudo-random bytes and
// the peak resident memory of the running process.
#pragma once

#include <algorithm>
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

}  // namespace zib_bench
