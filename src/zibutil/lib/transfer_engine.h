// What the three engines of cp share: the tasks of a run and their message
// queue, the main loop that waits for them and prints the last line, the
// overwrite question, the retry pattern of the transfers, the part sizing of
// a multipart transfer, and the counting and reporting of one entry's result.
//
// An engine belongs to one run. Its tasks call these operations at once; the
// monitor, the reporter and ctnu take care of their own concurrency. Every
// task an engine starts is joined before the engine returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "zib/option.h"
#include "zib/request.h"
#include "zibutil/lib/bounded_queue.h"
#include "zibutil/lib/copy_run_state.h"

namespace zibutil {

// The result of one entry's transfer.
struct transferResult {
  bool skip = false;
  std::optional<base::Error> rerr = std::nullopt;
  bool isDir = false;
  std::int64_t size = 0;
  std::string msg = {};
};

// A message of a transfer task or of the listing task; no error means done.
struct engineMessage {
  bool listing = false;
  std::optional<base::Error> err = std::nullopt;
};

// path in lexically normal form without a trailing "/"; "." for "".
std::string cleanPath(const std::string& path);
// "Mon, 02 Jan 2006 15:04:05 GMT" in whole seconds since 1970.
std::optional<std::int64_t> lastModifiedSeconds(const zib::Header& header);

// The part size and the number of part workers of a multipart upload.
struct PartOption {
  std::int64_t partSize = 0;
  int routines = 1;
};
// partSize and parallel are the options as read (0 or less: not set).
PartOption preparePartOption(std::int64_t fileSize, std::int64_t partSize, std::int64_t parallel);

class TransferEngine {
 protected:
  explicit TransferEngine(CopyRunState& run);
  ~TransferEngine();

  // The task on a thread of its own. When the system refuses a thread, the
  // tasks started so far are stopped and the refusal is returned.
  base::Result<void> startTask(std::function<void()> task);
  // Ends the run's tasks: nothing more is queued or taken, and all are joined.
  void stopTasks();
  // Waits for the tasks to end by themselves.
  void joinTasks();
  // Waits for routines + 1 "no error"s; a listing error ends the run at once
  // without a last line, an entry's error with ctnu clear after the last line
  // of an end by error; otherwise the last line of a normal end, and
  // failedEntries.
  base::Result<void> waitRoutinueComplete();
  // Closes the gate, waits for the tasks and prints the last line of a normal end.
  void printFinish();
  // The run's last line for exitStat, under the output lock.
  void printLastLine(int exitStat);

  // "cp: overwrite "str"(y or N)? " under the console lock and the output
  // lock until answered; yes for y or yes.
  bool confirm(const std::string& str);
  // The run's attempts, a second apart; before the last the line
  // "\nretry count:N" + what + ".\n" is printed, N the attempts made.
  base::Result<void> retry(const std::string& what, const std::function<base::Result<void>()>& op);
  // The parts of a multipart transfer of size bytes, by the run's settings.
  PartOption partOption(std::int64_t size) const;
  // Adds the part workers and the run's checkpoint folder of a multipart transfer.
  void addPartOptions(std::vector<zib::Option>& options, const PartOption& part) const;
  // The run's checkpoint folder, as a multipart transfer is given it.
  zib::cpConfig checkpointConfig() const { return {true, "", opt_.cpDir}; }
  void updateMonitor(const transferResult& result);
  void report(const std::string& msg, const std::optional<base::Error>& err);
  // Whether a failure is reported; a stopping one clears ctnu.
  bool filterError(const base::Error& err);
  // Counts and reports the result; returns its error.
  std::optional<base::Error> account(const transferResult& result);

  CopyRunState& run_;
  copyOptionType& opt_;
  Channel<engineMessage> chMessages_;
  std::atomic<bool> stop_ = false;
  // Cancelled by stopTasks besides the message queue.
  std::function<void()> discardWork_;

 private:
  std::vector<std::thread> tasks_;
};

}  // namespace zibutil
