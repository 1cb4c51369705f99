// What a resumed upload's check of its source costs, against the local object
// storage in this process: a file of ZIB_BENCH_MIB MiB (1024) in the copy
// command's default part size for it, 4 workers, a checkpoint.
//
// Each round uploads the file afresh, then stops an upload at its last part
// (the service refuses it once) and resumes it: the resume reads back every
// part done to compare its CRC-64 with the checkpoint's, then sends the last
// part and those still in flight when it failed, and completes the upload.
// Beside them in the same round: a plain read of the bytes of the parts done.
//
// Targets: the resume takes at most half the time of the upload afresh that
// it saves, and its read-back (from the listener's read-back event to the
// transfer's start) at most 1.5 times the plain read. The program ends with
// a verdict and exits 1 when one is missed. --rounds=N sets the rounds (3).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "fakes/zib/server.h"
#include "zib/bucket.h"
#include "zib/progress.h"

namespace {

constexpr char kAccessId[] = "BENCHID";
constexpr char kAccessKey[] = "bench-secret";
constexpr int kWorkers = 4;
constexpr double kResumeTarget = 0.5;
constexpr double kReadBackTarget = 1.5;

using zib_bench::ReadThrough;
using zib_bench::Succeeded;
using zib_bench::Timed;
using Clock = std::chrono::steady_clock;

// The time from the read-back's event to the transfer's start.
class ReadBackClock : public zib::ProgressListener {
 public:
  void ProgressChanged(const zib::ProgressEvent& event) override {
    const std::int64_t now = Clock::now().time_since_epoch().count();
    if (event.EventType == zib::TransferReadBackEvent) began_ = now;
    if (event.EventType == zib::TransferStartedEvent && began_ != 0 && ended_ == 0) ended_ = now;
  }
  // Seconds; negative when there was no read-back.
  double seconds() const {
    if (began_ == 0 || ended_ == 0) return -1;
    return std::chrono::duration<double>(Clock::duration(ended_ - began_)).count();
  }

 private:
  std::atomic<std::int64_t> began_ = 0;
  std::atomic<std::int64_t> ended_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = zib_bench::RoundsOf(argc, argv);
  const std::int64_t size = zib_bench::BenchBytes();
  const std::int64_t partSize = zib_bench::DefaultPartSize(size);
  const int lastPart = static_cast<int>((size - 1) / partSize + 1);

  fakes::zib::Server server({.access_id = kAccessId, .access_key = kAccessKey});
  if (!server.Start()) return 1;
  const std::string dir = zib_bench::ScratchDir("zib-upload-resume-bench-XXXXXX");
  if (dir.empty()) return 1;
  const std::string source = dir + "/source.bin", cpDir = dir + "/cp";
  if (!zib_bench::WriteTestFile(source, size)) return 1;
  std::filesystem::create_directory(cpDir);
  zib::Bucket bucket =
      *(*zib::New(server.endpoint(), kAccessId, kAccessKey, {zib::EnableCRC(true)}))
           .Bucket("bench");
  const std::vector<zib::Option> checkpointed = {zib::Routines(kWorkers),
                                                 zib::CheckpointDir(true, cpDir)};

  double afresh = 1e9, resume = 1e9, readBack = 1e9, read = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const double afreshNow = Timed("afresh", [&] {
      return Succeeded("afresh", bucket.UploadFile("bench.bin", source, partSize, checkpointed));
    });
    server.ClearRequests();
    server.Inject(fakes::zib::Fault::ErrorDocument(fakes::zib::PartNumberIs(lastPart), 500,
                                                   "InternalError", "stopped"));
    if (bucket.UploadFile("bench.bin", source, partSize, checkpointed)) {
      std::fprintf(stderr, "the stopped upload succeeded\n");
      return 1;
    }
    int sentBefore = 0;
    for (const fakes::zib::RecordedRequest& r : server.requests()) {
      sentBefore += r.method == "PUT" && r.Param("partNumber") && r.status == 200 ? 1 : 0;
    }
    const std::int64_t doneBytes = static_cast<std::int64_t>(sentBefore) * partSize;
    const double readNow = Timed("read", [&] { return ReadThrough(source, doneBytes); });
    server.ClearRequests();
    auto clock = std::make_shared<ReadBackClock>();
    std::vector<zib::Option> resumed = checkpointed;
    resumed.push_back(zib::Progress(clock));
    const double resumeNow = Timed("resume", [&] {
      return Succeeded("resume", bucket.UploadFile("bench.bin", source, partSize, resumed));
    });
    int sent = 0;
    for (const fakes::zib::RecordedRequest& r : server.requests()) {
      sent += r.method == "PUT" && r.Param("partNumber") ? 1 : 0;
    }
    // The parts still in flight when the last one failed are sent again.
    if (sent < 1 || sent > kWorkers || clock->seconds() < 0) {
      std::fprintf(stderr, "the resume sent %d parts, read back for %.3f s\n", sent,
                   clock->seconds());
      return 1;
    }
    server.ClearRequests();
    std::printf(
        "round %d: afresh %.3f s, resume %.3f s (%d parts sent), its read-back %.3f s, read of "
        "the parts done %.3f s\n",
        round + 1, afreshNow, resumeNow, sent, clock->seconds(), readNow);
    afresh = std::min(afresh, afreshNow);
    resume = std::min(resume, resumeNow);
    readBack = std::min(readBack, clock->seconds());
    read = std::min(read, readNow);
  }
  std::filesystem::remove_all(dir);

  const double ratio =
      zib_bench::PrintResumeRows("upload", size, partSize, kWorkers, afresh, resume, kResumeTarget);
  const double readRatio = readBack / read;
  std::printf(
      "its read-back: %.3f s, %.0f%% of a plain read of the parts done, %.3f s (target at most "
      "%.0f%%)\n",
      readBack, 100 * readRatio, read, 100 * kReadBackTarget);
  bool ok = ratio <= kResumeTarget && readRatio <= kReadBackTarget;
  std::printf("%s\n", ok ? "targets met" : "TARGET MISSED");
  return ok ? 0 : 1;
}
