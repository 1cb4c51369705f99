// What a resumed download's check of its temporary file costs, against the
// local object storage in this process: an object of ZIB_BENCH_MIB MiB (1024)
// in the copy command's default part size for it, 4 workers, a checkpoint.
//
// Each round downloads the object afresh, then stops a download at its last
// part (the service refuses it once) and resumes it: the resume reads back
// every part done to compare its CRC-64 with the checkpoint's, then fetches
// the last part and those still in flight when it failed. Beside them in the same round: a plain
// read of the temporary file, and downloads without a checkpoint with and without the CRC-64, which
// show what computing every part's CRC-64 costs.
//
// Target: even from a store as fast as this one, the resume takes at most
// half the time of the download afresh that it saves. The program ends with a
// verdict and exits 1 when it is missed. --rounds=N sets the rounds (3).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "fakes/zib/server.h"
#include "zib/bucket.h"

namespace {

constexpr char kAccessId[] = "BENCHID";
constexpr char kAccessKey[] = "bench-secret";
constexpr int kWorkers = 4;
constexpr double kResumeTarget = 0.5;

using zib_bench::ReadThrough;
using zib_bench::Succeeded;
using zib_bench::Timed;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = zib_bench::RoundsOf(argc, argv);
  const std::int64_t size = zib_bench::BenchBytes();
  const std::int64_t partSize = zib_bench::DefaultPartSize(size);
  const std::int64_t lastStart = (size - 1) / partSize * partSize;

  fakes::zib::Server server({.access_id = kAccessId, .access_key = kAccessKey});
  if (!server.Start()) return 1;
  const std::string dir = zib_bench::ScratchDir("zib-resume-bench-XXXXXX");
  if (dir.empty()) return 1;
  const std::string target = dir + "/target.bin", temp = target + ".temp", cpDir = dir + "/cp";
  if (!zib_bench::WriteTestFile(target, size)) return 1;
  {
    std::string data(static_cast<std::size_t>(size), '\0');
    std::FILE* in = std::fopen(target.c_str(), "rb");
    if (in == nullptr || std::fread(data.data(), 1, data.size(), in) != data.size()) return 1;
    std::fclose(in);
    server.PutObject("bench", "bench.bin", std::move(data));
  }
  std::filesystem::create_directory(cpDir);
  auto open = [&](bool crc) {
    return *(*zib::New(server.endpoint(), kAccessId, kAccessKey, {zib::EnableCRC(crc)}))
                .Bucket("bench");
  };
  zib::Bucket withCRC = open(true), withoutCRC = open(false);
  const std::vector<zib::Option> checkpointed = {zib::Routines(kWorkers),
                                                 zib::CheckpointDir(true, cpDir)};
  const std::vector<zib::Option> plain = {zib::Routines(kWorkers)};

  const auto download = [&](const char* what, zib::Bucket& bucket,
                            const std::vector<zib::Option>& options) {
    return Timed(what, [&] {
      return Succeeded(what, bucket.DownloadFile("bench.bin", target, partSize, options));
    });
  };
  const std::string last = "bytes=" + std::to_string(lastStart) + "-";
  double afresh = 1e9, resume = 1e9, read = 1e9, crcOn = 1e9, crcOff = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const double afreshNow = download("afresh", withCRC, checkpointed);
    server.Inject(fakes::zib::Fault::ErrorDocument(
        [last](const fakes::zib::RecordedRequest& r) {
          return r.method == "GET" && r.HeaderValue("Range").starts_with(last);
        },
        500, "InternalError", "stopped"));
    if (withCRC.DownloadFile("bench.bin", target, partSize, checkpointed)) {
      std::fprintf(stderr, "the stopped download succeeded\n");
      return 1;
    }
    const double readNow = Timed("read", [&] { return ReadThrough(temp); });
    server.ClearRequests();
    const double resumeNow = download("resume", withCRC, checkpointed);
    int ranged = 0;
    for (const fakes::zib::RecordedRequest& r : server.requests()) {
      ranged += r.method == "GET" && !r.HeaderValue("Range").empty() ? 1 : 0;
    }
    // The parts still in flight when the last one failed are fetched again.
    if (ranged < 1 || ranged > kWorkers) {
      std::fprintf(stderr, "the resume read %d parts\n", ranged);
      return 1;
    }
    const double crcOnNow = download("with CRC-64", withCRC, plain);
    const double crcOffNow = download("without CRC-64", withoutCRC, plain);
    server.ClearRequests();
    std::printf(
        "round %d: afresh %.3f s, resume %.3f s (%d parts fetched), read %.3f s, without "
        "checkpoint %.3f s with CRC-64 and %.3f s without\n",
        round + 1, afreshNow, resumeNow, ranged, readNow, crcOnNow, crcOffNow);
    afresh = std::min(afresh, afreshNow);
    resume = std::min(resume, resumeNow);
    read = std::min(read, readNow);
    crcOn = std::min(crcOn, crcOnNow);
    crcOff = std::min(crcOff, crcOffNow);
  }
  std::filesystem::remove_all(dir);

  const double ratio = zib_bench::PrintResumeRows("download", size, partSize, kWorkers, afresh,
                                                  resume, kResumeTarget);
  std::printf("plain read of the temporary file: %.3f s (%.0f MB/s)\n", read, size / read / 1e6);
  std::printf("without checkpoint: with CRC-64 %.3f s, without %.3f s\n", crcOn, crcOff);
  bool ok = ratio <= kResumeTarget;
  std::printf("%s\n", ok ? "target met" : "TARGET MISSED");
  return ok ? 0 : 1;
}
