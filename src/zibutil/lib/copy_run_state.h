// What the tasks of one cp run share: the command's record, the options that
// the front (copy_run.h) decodes from it once, the run's monitor and the gate
// of its progress lines. The storage client removes the checkpoint file of
// each transfer it finishes; the engines read their transfer settings here,
// never from the options map.
//
// A run is shared by its tasks: the options are read-only once the front has
// built them, ctnu and the counters are atomic, the reporter and the snapshot
// store serialise their own calls. Every task of a run ends before the run
// returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zib/option.h"
#include "zibutil/lib/bounded_queue.h"
#include "zibutil/lib/command.h"
#include "zibutil/lib/cp_monitor.h"
#include "zibutil/lib/filters.h"
#include "zibutil/lib/reporter.h"
#include "zibutil/lib/snapshot_store.h"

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
  // A multipart transfer's part size and part workers as given; 0 or less:
  // chosen by the size.
  std::int64_t partSize = 0;
  std::int64_t parallel = 0;
  // The attempts of each storage request, at least one.
  int retryLimit = 1;
  std::unique_ptr<Reporter> reporter;
  std::unique_ptr<SnapshotStore> snapshotldb;
  // The checkpoint folder held something as the run began, maybe what a
  // killed transfer in parts left: the same transfer's success in one
  // request takes its checkpoint away.
  bool cpLeftovers = true;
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

class CopyRunState {
 public:
  explicit CopyRunState(const Command& record) : command(record) {}

  // Queues a progress signal when the gate allows.
  void freshProgress();
  // The first progress line is made now, ahead of its tick, when none has
  // been made yet: the run begins with a long step that sends nothing.
  void wantProgressLine();
  // Closes the gate for good: the run's last line comes next.
  void closeProgress() { signalNum = -1; }

  const Command& command;
  CPMonitor monitor;
  copyOptionType cpOption;

 protected:
  // The progress task: a line for each signal until the queue is closed.
  void progressBar();

  std::atomic<int> signalNum = 0;
  Channel<chProgressSignalType> chProgressSignal{10};
};

}  // namespace zibutil
