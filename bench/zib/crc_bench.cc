// CRC-64 throughput over buffers that sit in the cache, as a transfer's chunks
// do while they pass: ISA-L's routine against the one-table-lookup-per-byte
// method it replaces. The target is at least 25 GB/s for the digest.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "zib/crc.h"

namespace {

// The fixed seed gives the same bytes for the same n, so BM_Digest and BM_TablePerByte read equal
// data at 1 MiB.
std::string Buffer(std::size_t n) {
  std::string data(n, '\0');
  std::uint64_t x = 88172645463325252ULL;
  for (char& c : data) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  return data;
}

void BM_Digest(benchmark::State& state) {
  std::string data = Buffer(static_cast<std::size_t>(state.range(0)));
  // One digest serves all passes and is not made anew between them.
  zib::digest d = zib::NewCRC(0);
  for (auto _ : state) {
    (void)d.Write(data);
    benchmark::DoNotOptimize(d.Sum64());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Digest)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

std::array<std::uint64_t, 256> Table() {
  std::array<std::uint64_t, 256> table{};
  for (std::uint64_t i = 0; i < 256; ++i) {
    std::uint64_t crc = i;
    // Bits leave at the low end. For i = 128, seven shifts bring the set bit down to bit 0 and the
    // eighth xors in the constant, so table[128] is the constant itself.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xC96C5795D7870F42ULL : 0);
    table[i] = crc;
  }
  return table;
}

void BM_TablePerByte(benchmark::State& state) {
  std::string data = Buffer(static_cast<std::size_t>(state.range(0)));
  const std::array<std::uint64_t, 256> table = Table();
  std::uint64_t crc = 0;
  for (auto _ : state) {
    // The inversion at the end of one pass is undone here at the start of the next, so the
    // checksum runs on across passes.
    crc = ~crc;
    for (unsigned char byte : data) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    crc = ~crc;
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TablePerByte)->Arg(1 << 20);

void BM_Combine(benchmark::State& state) {
  for (auto _ : state) {
    // Two checksums and a length of 2^30 go in, but no data, so the result is a time per call and
    // not a byte rate.
    benchmark::DoNotOptimize(zib::CRC64Combine(0x1234, 0x5678, std::uint64_t{1} << 30));
  }
}
BENCHMARK(BM_Combine);

}  // namespace
