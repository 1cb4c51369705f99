// The batch commands against the in-process local object storage, each beside
// a plain loop of the same requests:
// - rm -r of 100,000 objects in pages of 1,000 (target: at most 100 delete
//   requests, at least 80% of the plain loop's rate);
// - set-acl -r -j 8 over 20,000 objects (target: at least 80% of the rate of
//   8 threads sending the same requests).
// The counters "deletes" and "objects_per_s" are read against the targets.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include "base/console.h"
#include "fakes/zib/server.h"
#include "zib/bucket.h"
#include "zibutil/lib/command_manager.h"

namespace {

// Times two command-line operations and, for each, a bare client loop, all through one server that
// lives for the whole process. Each benchmark first puts numbered objects under p/ in the bucket
// bench, then either runs a command through the command manager or calls the client directly.
// Removal uses up its objects, so those two benchmarks refill before every iteration with the
// clock paused; setting ACLs leaves them in place, so one fill serves all iterations. The delete
// count comes from the server's request log, which has to be cleared before the command runs.
constexpr char kId[] = "id";
constexpr char kSecret[] = "secret";

fakes::zib::Server& Server() {
  // Built on the first call and never deleted, so no static destructor tears the server down at
  // exit.
  static fakes::zib::Server* server = [] {
    fakes::zib::Options options;
    options.access_id = kId;
    options.access_key = kSecret;
    // At 1,000 keys a page, 100,000 objects make 100 pages, which is where the limit of 100 delete
    // requests comes from.
    options.page_size = 1000;
    auto* made = new fakes::zib::Server(options);
    made->Start();
    return made;
  }();
  return *server;
}

void Fill(int count) {
  for (int i = 0; i < count; ++i) Server().PutObject("bench", "p/" + std::to_string(i), "x");
}

zib::Bucket Bucket() { return *zib::New(Server().endpoint(), kId, kSecret)->Bucket("bench"); }

void RunCommand(const std::string& name, std::vector<std::string> args,
                zibutil::OptionMapType options) {
  options.insert({{"endpoint", Server().endpoint()},
                  {"accessKeyID", std::string(kId)},
                  {"accessKeySecret", std::string(kSecret)},
                  {"force", true},
                  {"recursive", true}});
  base::MemoryConsole console;
  // Declared after the console it refers to, so it is destroyed first.
  base::ScopedConsole scoped(console);
  zibutil::CommandManager manager;
  manager.Init();
  // A failed command ends the program, so its time can't pass for a fast result.
  if (!manager.RunCommand(name, args, options)) std::abort();
}

std::size_t Deletes() {
  std::size_t n = 0;
  for (const auto& r : Server().requests()) n += r.method == "POST" && r.Param("delete") ? 1 : 0;
  return n;
}

void BM_RemoveRecursive(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::size_t deletes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Fill(count);
    // Cleared after the fill, so the count covers this iteration's command alone.
    Server().ClearRequests();
    state.ResumeTiming();
    RunCommand("rm", {"zib://bench/p/"}, {});
    state.PauseTiming();
    // Overwritten each time: the counter reports the last iteration, not a sum.
    deletes = Deletes();
    state.ResumeTiming();
  }
  state.counters["deletes"] = static_cast<double>(deletes);
  // The library multiplies the count by the iterations and divides by the elapsed time: 3 runs of
  // 100,000 in 6 s give 50,000 per second.
  state.counters["objects_per_s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RemovePlainLoop(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const zib::Bucket bucket = Bucket();
  for (auto _ : state) {
    state.PauseTiming();
    Fill(count);
    state.ResumeTiming();
    std::string marker;
    while (true) {
      auto page = bucket.ListObjects({zib::Prefix("p/"), zib::Marker(marker)});
      std::vector<std::string> keys;
      for (const auto& object : page->Objects) keys.push_back(object.Key);
      if (!keys.empty()) bucket.DeleteObjects(keys, {zib::DeleteObjectsQuiet(true)});
      // NextMarker is read only while the listing is truncated; the last page ends the loop.
      if (!page->IsTruncated) break;
      marker = page->NextMarker;
    }
  }
  state.counters["objects_per_s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SetAclRecursive(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Fill(count);
  for (auto _ : state) {
    // As the command line gives it: a number that is not text gives way to the default.
    RunCommand("set-acl", {"zib://bench/p/", "private"},
               {{"routines", std::string("8")}, {"outputDir", std::string("bench_output")}});
  }
  state.counters["objects_per_s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SetAclPlainSenders(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Fill(count);
  const zib::Bucket bucket = Bucket();
  for (auto _ : state) {
    std::vector<std::thread> senders;
    for (int t = 0; t < 8; ++t) {
      // t is captured by value because the loop goes on changing it while the threads run.
      senders.emplace_back([&, t] {
        // Strides of 8 split the keys without overlap: sender 3 takes 3, 11, 19 and so on, 2,500
        // of 20,000.
        for (int i = t; i < count; i += 8) bucket.SetObjectACL("p/" + std::to_string(i), "private");
      });
    }
    // Joining inside the iteration makes the measured time include the slowest sender.
    for (std::thread& sender : senders) sender.join();
  }
  state.counters["objects_per_s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_RemoveRecursive)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_RemovePlainLoop)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_SetAclRecursive)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
// Wall time is needed here: the main thread mostly waits in join, so its CPU time would leave out
// the senders' work.
BENCHMARK(BM_SetAclPlainSenders)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
