// The batch engine of the recursive set-acl, set-meta and restore: a counting
// task and a producer walk the object listing under a prefix, the producer
// feeds the keys through a bounded queue to `routines` consumers, each
// consumer applies the command's operation to one object at a time, and the
// calling task waits for the end of every task. A Monitor counts what was
// done and prints a progress line after every object (outside a terminal, a
// second at most); failures of single objects go to the run's report file,
// except those whose service error code makes further work pointless (the
// stop codes), and leave the run failed once every line is written.
//
// Also here: the confirmation answer of the commands' questions, and the
// output lock under which every progress line, line clearing and report
// entry of these commands is written.
//
// Every task a run starts is stopped and joined before the run returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/console.h"
#include "base/error.h"
#include "zib/bucket.h"
#include "zibutil/lib/answer.h"
#include "zibutil/lib/bounded_queue.h"
#include "zibutil/lib/command.h"
#include "zibutil/lib/console_line.h"
#include "zibutil/lib/filters.h"
#include "zibutil/lib/progress_tick.h"
#include "zibutil/lib/reporter.h"
#include "zibutil/lib/storage_url.h"

namespace zibutil {

inline constexpr std::int64_t normalExit = 0;
inline constexpr std::int64_t errExit = 1;
// The most keys that wait in a queue of a run.
inline constexpr std::size_t ChannelBuf = 1000;

// The lock of every line and report entry these commands write.
std::mutex& OutputMutex();
// Writes text to standard output under the output lock; nothing for "".
void PrintOutput(const std::string& text);
// Builds the monitor's line (progressBar) and prints it, under the output lock.
// getClearStr keeps the length of what reached the console, so building and
// printing are one step. Outside a terminal a progress line comes only when
// the monitor's lineTick is due; a last line always comes.
template <class M>
void PrintProgressBar(M& monitor, bool finish, std::int64_t exitStat) {
  std::lock_guard lock(OutputMutex());
  if (!finish && !consoleIsTerminal() && !monitor.lineTick().take()) return;
  // A last line ends with its own line end.
  const std::string line = finish ? monitor.progressBar(finish, exitStat)
                                  : progressLine(monitor.progressBar(finish, exitStat));
  if (!line.empty()) base::Out() << line << std::flush;
}

// A usage failure of these commands: plain text, of kind kInvalidArgument.
base::Error UsageError(std::string text);
// The first argument as a cloud URL (encodingType option) that names a bucket.
base::Result<CloudURL> BucketURLArgument(const Command& command);

// Prints question without a line end and reads the answer: yes for the one
// word "y" or "yes" in any letter case.
bool Confirm(const std::string& question);
// "operation is canceled." and a line end.
void PrintCanceled();

// The error of a run whose entries failed while it went on, naming how many
// and the report file; none when failed is 0.
base::Result<void> failedEntries(std::int64_t failed, const Reporter* reporter);

// Whether a service error code makes further work of a run pointless.
bool IsStopCode(std::string_view code);
// Whether err is an ObjectError whose cause is a service error with one of
// the stop codes.
bool IsStopError(const base::Error& err);

// How the counting task reports.
class Monitorer {
 public:
  virtual ~Monitorer() = default;
  virtual void setScanEnd() = 0;
  virtual void setScanError(const base::Error& err) = 0;
  virtual void updateScanNum(std::int64_t num) = 0;
};

// The counters and line forms of a batch run. The counters are atomic; the
// counting failure is under a lock of its own, the line tick under the output
// lock.
class Monitor : public Monitorer {
 public:
  void init(const std::string& opStr);
  void setScanEnd() override;
  void setScanError(const base::Error& err) override;
  void updateScanNum(std::int64_t num) override;
  void updateOKNum(std::int64_t num);
  void updateErrNum(std::int64_t num);

  // The line to print now; "" once the final line has been produced.
  std::string progressBar(bool finish, std::int64_t exitStat);
  std::string getProgressBar() const;
  std::string getFinishBar(std::int64_t exitStat) const;
  std::string getWholeFinishBar() const;
  std::string getDefeatBar() const;
  std::int64_t getPrecent() const;
  std::int64_t getErrNum() const { return errNum; }
  // The pace of the progress lines outside a terminal; init restarts it.
  ProgressTick& lineTick() { return tick; }

 private:
  bool scanEndedCleanly() const;
  std::int64_t scanned() const;

  std::string opStr;
  std::atomic<std::int64_t> totalNum{0};
  std::atomic<std::int64_t> okNum{0};
  std::atomic<std::int64_t> errNum{0};
  mutable std::mutex errorMu;
  std::optional<base::Error> seekAheadError;
  std::atomic<bool> seekAheadEnd{false};
  std::atomic<bool> finish{false};
  ProgressTick tick;
};

struct batchOptionType {
  std::atomic<bool> ctnu{false};
  Reporter* reporter = nullptr;
};

// The end of a task: an error, or none for an end mark; fromList for the
// producer's (chListError), else a consumer's (chError).
struct TaskEnd {
  bool fromList = false;
  std::optional<base::Error> err;
};

// The tasks of one run: on destruction cancel runs (it must unblock every
// task) and every task is joined, on every way out of the run. A task the
// system refuses a thread for is an error of Start; the run then ends.
class TaskGroup {
 public:
  explicit TaskGroup(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  base::Result<void> Start(std::function<void()> task);

 private:
  std::function<void()> cancel_;
  std::vector<std::thread> tasks_;
};

// Walks the object listing under prefix, page by page, calling page for
// each until it returns false; the listing failure is returned. A page that
// names a key outside prefix is such a failure, before page is called for
// it; so are next markers that do not move on.
base::Result<void> ForEachObjectPage(
    const Command& command, const zib::Bucket& bucket, const std::string& prefix,
    const std::function<bool(const zib::ListObjectsResult&)>& page);

// The counting task: the objects that pass the filters, into monitor.
void objectStatistic(const Command& command, const zib::Bucket& bucket, const CloudURL& cloudURL,
                     Monitorer* monitor, const std::vector<filterOptionType>& filters,
                     const std::atomic<bool>& stop);
// The producer: the keys that pass the filters into chObjects, one item
// into chEnds, then chObjects closed.
void objectProducer(const Command& command, const zib::Bucket& bucket, const CloudURL& cloudURL,
                    Channel<std::string>& chObjects, Channel<TaskEnd>& chEnds,
                    const std::vector<filterOptionType>& filters);
// Counts one object's result and prints the progress line.
void updateMonitor(const base::Result<void>& result, Monitor* monitor);
// Records one object's failure: a stop code ends the run, any other goes to
// the report file.
void report(const std::string& msg, const base::Result<void>& result, batchOptionType& option);

// What differs between the three batch commands.
struct BatchSpec {
  const Command& command;
  const zib::Bucket& bucket;
  const CloudURL& cloudURL;
  Monitor& monitor;
  batchOptionType& option;
  const std::vector<filterOptionType>& filters;
  // The report text, "%s" filled with the object's address.
  std::string reportText;
  std::function<base::Result<void>(const std::string& key)> operation;
};

// The number of consumers: the routines option, 3 below 1, 10000 above it.
std::int64_t BatchRoutines(const OptionMapType& options);

// The batch run: the reporter, the tasks and their waiter, then the
// reporter cleared.
base::Result<void> RunBatch(const BatchSpec& spec);

}  // namespace zibutil
