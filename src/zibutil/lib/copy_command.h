// One run of the cp command: what the front derives from the options, the
// run's monitor, progress gate and task, and the upload engine. The front
// (copy_command.cc) builds a CopyRun and hands it to the engine of the
// direction (copy_upload.cc).
//
// A run is shared by its tasks: the options are read-only once the front has
// built them, ctnu and the counters are atomic, the reporter and the snapshot
// store serialise their own calls. Every task of a run ends before the run
// returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "zib/bucket.h"
#include "zib/progress.h"
#include "zibutil/lib/bounded_queue.h"
#include "zibutil/lib/command.h"
#include "zibutil/lib/cp_monitor.h"
#include "zibutil/lib/filters.h"
#include "zibutil/lib/reporter.h"
#include "zibutil/lib/snapshot_store.h"
#include "zibutil/lib/storage_url.h"

namespace zibutil {

struct copyOptionType {
  std::string cpDir;
  std::string snapshotPath;
  std::string vrange;
  std::string encodingType;
  std::string meta;
  std::vector<zib::Option> options;
  std::vector<filterOptionType> filters;
  std::int64_t threshold = 0;
  std::int64_t routines = 0;
  std::unique_ptr<Reporter> reporter;
  std::unique_ptr<SnapshotStore> snapshotldb;
  bool recursive = false;
  bool force = false;
  bool update = false;
  std::atomic<bool> ctnu = false;
  std::vector<zib::Option> payerOptions;
};

struct chProgressSignalType {
  bool finish = false;
  int exitStat = 0;
};

// The part size and the number of part workers of a multipart upload.
struct PartOption {
  std::int64_t partSize = 0;
  int routines = 1;
};
// partSize and parallel are the options as read (0 or less: not set).
PartOption preparePartOption(std::int64_t fileSize, std::int64_t partSize, std::int64_t parallel);
// The bytes of an object of size bytes that the first range of --range
// ("3-9", "3-", "-9") names; size when it names none of them.
std::int64_t getRangeSize(const std::string& vrange, std::int64_t size);

class CopyRun {
 public:
  explicit CopyRun(const Command& record) : command(record) {}

  // The whole run: options, filters, addresses, checks, shared request
  // options, reporter, checkpoint directory, snapshot store, engine.
  base::Result<void> Run();

  // Queues a progress signal when the gate allows.
  void freshProgress();
  // Closes the gate for good: the run's last line comes next.
  void closeProgress() { signalNum = -1; }
  // A checkpoint file of this run, removed after a successful run.
  void noteCheckpoint(std::string path);

  const Command& command;
  CPMonitor monitor;
  copyOptionType cpOption;

 private:
  base::Result<void> readOptions();
  base::Result<void> buildRequestOptions(operationType op);
  // The checkpoint folder, the tasks, and what the run leaves behind.
  base::Result<void> runEngine(operationType op,
                               const std::vector<std::unique_ptr<StorageURLer>>& srcURLs,
                               const StorageURLer& destURL);
  // The snapshot store, the progress task and the engine of the direction.
  base::Result<void> runTasks(operationType op,
                              const std::vector<std::unique_ptr<StorageURLer>>& srcURLs,
                              const StorageURLer& destURL);
  void progressBar();
  void removeCheckpoints(bool succeeded, const std::vector<std::string>& madeCpDirs);

  // The upload engine (copy_upload.cc).
  base::Result<void> uploadFiles(const std::vector<std::string>& srcs, CloudURL destURL);
  // The download and the copy between buckets (copy_objects.cc).
  base::Result<void> downloadFiles(const CloudURL& srcURL, const std::string& destPath);
  base::Result<void> copyFiles(const CloudURL& srcURL, const CloudURL& destURL);

  std::string outputDir;
  std::string acl;
  std::string payer;
  std::atomic<int> signalNum = 0;
  Channel<chProgressSignalType> chProgressSignal{10};
  // The checkpoint files of this run's multipart transfers.
  std::mutex cpFilesMu;
  std::vector<std::string> cpFiles;
};

// Adds a file's bytes to the monitor as they are sent, and the file's whole
// size once its transfer completes. For a single request the data events
// carry the bytes sent so far; a multipart transfer mixes the events of its
// part requests (the bytes of this step), its own (the bytes of all parts
// done, with no step) and those of its completion request.
class ZibProgressListener : public zib::ProgressListener {
 public:
  ZibProgressListener(CopyRun& run, std::int64_t fileSize, bool multipart)
      : run_(run), fileSize_(fileSize), multipart_(multipart) {}
  void ProgressChanged(const zib::ProgressEvent& event) override;

 private:
  CopyRun& run_;
  const std::int64_t fileSize_;
  const bool multipart_;
  std::mutex mu_;
  std::int64_t lastSize = 0;
  std::int64_t currSize = 0;
  std::int64_t committed_ = 0;  // multipart: bytes of the parts done
  std::int64_t inFlight_ = 0;   // multipart: bytes sent of parts not yet done
};

}  // namespace zibutil
