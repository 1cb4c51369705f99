// The put and pull paths of a 4,096-log group: encoding, encoding plus LZ4,
// and decoding, each beside the same work done by libprotobuf or plain LZ4
// on the same bytes. Figures are bytes of encoded group per second.
#include <benchmark/benchmark.h>
#include <lz4.h>

#include <string>

#include "log.pb.h"
#include "vyl/compress.h"
#include "vyl/log_group.h"

namespace {

// 4,096 logs of eight fields each, like access-log lines: repeated keys and
// methods, varied paths, sizes, addresses and random request ids.
vyl::LogGroup MakeGroup() {
  vyl::LogGroup group;
  group.Topic = "access";
  group.Source = "10.0.0.1";
  // The seed is fixed and not zero. Zero would stay zero through every shift and xor below, and
  // every draw would then be 0.
  std::uint64_t state = 88172645463325252ull;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // Each digit takes a fresh draw, so hex(24) advances the state 24 times. Changing a length or
  // adding a random field therefore shifts the values of all that follow.
  const auto hex = [&](int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < digits; ++i) out += kDigits[next() % 16];
    return out;
  };
  static constexpr const char* kMethods[] = {"GET", "POST", "PUT", "DELETE"};
  static constexpr const char* kAgents[] = {"Mozilla/5.0 (X11; Linux x86_64)", "curl/7.88.1",
                                            "python-requests/2.31", "Go-http-client/1.1"};
  for (int i = 0; i < 4096; ++i) {
    vyl::Log& log = group.Logs.emplace_back();
    log.Time = 1735689600u + static_cast<unsigned>(i);
    // Elements of a braced list are evaluated in order, so the method is drawn before the path and
    // the request id last. About one log in 17 gets status 500, some 241 of the 4,096.
    log.Contents = {{"method", kMethods[next() % 4], ""},
                    {"path", "/api/v1/items/" + hex(8) + "/" + std::to_string(next() % 100000), ""},
                    {"status", next() % 17 == 0 ? "500" : "200", ""},
                    {"bytes", std::to_string(next() % 100000), ""},
                    {"latency_ms", std::to_string(next() % 5000), ""},
                    {"client",
                     std::to_string(next() % 256) + "." + std::to_string(next() % 256) + "." +
                         std::to_string(next() % 256) + "." + std::to_string(next() % 256),
                     ""},
                    {"agent", kAgents[next() % 4], ""},
                    {"request_id", hex(24), ""}};
  }
  group.LogTags.push_back({"host", "web-1", ""});
  return group;
}

// The group is built on the first call and shared by reference afterwards, so Encoded() and the
// encoding loops work on one and the same group.
const vyl::LogGroup& Group() {
  static const vyl::LogGroup group = MakeGroup();
  return group;
}

const std::string& Encoded() {
  static const std::string bytes = vyl::Marshal(Group()).value();
  return bytes;
}

const fakevyl::LogGroup& Reference() {
  // Parsed from Marshal's output rather than filled field by field, so libprotobuf gets the same
  // logs without a second set of field values to keep in step.
  static const fakevyl::LogGroup group = [] {
    fakevyl::LogGroup g;
    g.ParseFromString(Encoded());
    return g;
  }();
  return group;
}

// Call this after the timed loop, since the first Encoded() has to encode the group. The count is
// the uncompressed size in every benchmark, so the LZ4 rates compare directly with the encoding
// rates.
void Bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Encoded().size()));
}

void BM_Encode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vyl::Marshal(Group()));
  Bytes(state);
}

void BM_EncodeLibprotobuf(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Reference().SerializeAsString());
  Bytes(state);
}

void BM_EncodeAndCompress(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(vyl::CompressForPut(vyl::Marshal(Group()).value()));
  }
  Bytes(state);
}

void BM_CompressForPut(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vyl::CompressForPut(Encoded()));
  Bytes(state);
}

void BM_PlainLz4(benchmark::State& state) {
  const std::string& raw = Encoded();
  // Room for LZ4's worst case, so compression cannot fail for want of space. The buffer is made
  // once, outside the loop, and overwritten by each pass.
  std::string out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(raw.size()))), '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(LZ4_compress_default(
        raw.data(), out.data(), static_cast<int>(raw.size()), static_cast<int>(out.size())));
  }
  Bytes(state);
}

void BM_Decode(benchmark::State& state) {
  for (auto _ : state) {
    // Each pass decodes into a new, empty group, so building and freeing it is part of the time,
    // as in BM_DecodeLibprotobuf.
    vyl::LogGroup group;
    benchmark::DoNotOptimize(vyl::Unmarshal(Encoded(), group));
  }
  Bytes(state);
}

void BM_DecodeLibprotobuf(benchmark::State& state) {
  for (auto _ : state) {
    fakevyl::LogGroup group;
    benchmark::DoNotOptimize(group.ParseFromString(Encoded()));
  }
  Bytes(state);
}

BENCHMARK(BM_Encode);
BENCHMARK(BM_EncodeLibprotobuf);
BENCHMARK(BM_EncodeAndCompress);
BENCHMARK(BM_CompressForPut);
BENCHMARK(BM_PlainLz4);
BENCHMARK(BM_Decode);
BENCHMARK(BM_DecodeLibprotobuf);

}  // namespace
