/*
 * Applies one operation to many listed objects with several threads and reports how it went.
 * RunBatch opens the report file and hands over to runScheme, which starts a counting walk, a
 * producing walk and the consumers, then waits on the calling thread. Keys travel from the
 * producer to the consumers through chObjects; errors and end marks travel back to the waiter
 * through chEnds. The threads share the Monitor's counters and the ctnu flag, which report clears
 * to end the run early. A Monitor that has given its final line must go through init before
 * another run, or it prints nothing.
 */
#include "zibutil/lib/batch.h"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>
#include <thread>

#include "base/console.h"
#include "base/strconv.h"
#include "base/thread.h"
#include "zib/error.h"
#include "zibutil/lib/console_line.h"
#include "zibutil/lib/errors.h"
#include "zibutil/lib/listing_checks.h"

namespace zibutil {

// The mutex is not recursive: code that holds it must not call PrintOutput or PrintProgressBar,
// which lock it themselves.
std::mutex& OutputMutex() {
  static std::mutex mu;
  return mu;
}

void PrintOutput(const std::string& text) {
  if (text.empty()) return;
  std::lock_guard lock(OutputMutex());
  base::Out() << text << std::flush;
}

base::Error UsageError(std::string text) {
  return base::Error(base::ErrorKind::kInvalidArgument, std::move(text));
}

base::Result<CloudURL> BucketURLArgument(const Command& command) {
  const std::string& typed = command.args.at(0);
  auto cloudURL = CloudURLFromString(typed, ValueOr(GetString("encodingType", command.options)));
  if (!cloudURL) return base::Fail(cloudURL.error());
  if (cloudURL->bucket.empty()) {
    return base::Fail(UsageError(fmt::format("invalid cloud url: {}, miss bucket", typed)));
  }
  return cloudURL;
}

bool Confirm(const std::string& question) {
  base::Out() << question << std::flush;
  const ScannedWord answer = ScanWord();
  // The answer typed on a terminal ended the question's line.
  consoleLineEnded();
  const std::string word = base::ToLowerAscii(answer.word);
  // ok is false for several words, so "yes please" declines although its first word matches.
  return answer.ok && (word == "y" || word == "yes");
}

void PrintCanceled() { base::Out() << "operation is canceled.\n" << std::flush; }

base::Result<void> failedEntries(std::int64_t failed, const Reporter* reporter) {
  if (failed == 0) return {};
  return base::Fail(base::ErrorKind::kUnknown,
                    fmt::format("failed entries: {}, see more information in file: {}", failed,
                                reporter != nullptr ? reporter->path() : ""));
}

bool IsStopCode(std::string_view code) {
  static constexpr std::string_view kStopCodes[] = {"NoSuchBucket",          "InvalidAccessKeyId",
                                                    "SignatureDoesNotMatch", "AccessDenied",
                                                    "RequestTimeTooSkewed",  "InvalidBucketName"};
  return std::ranges::find(kStopCodes, code) != std::end(kStopCodes);
}

// The service error sits two levels down, as the detail of the error inside an ObjectError. A
// failure that lacks either level is no stop error, and the run goes on after it.
bool IsStopError(const base::Error& err) {
  const auto* object = err.detail<ObjectError>();
  if (object == nullptr) return false;
  const auto* service = object->err.detail<zib::ServiceError>();
  return service != nullptr && IsStopCode(service->Code);
}

void Monitor::init(const std::string& verb) {
  opStr = verb;
  totalNum = 0;
  okNum = 0;
  errNum = 0;
  {
    std::lock_guard lock(errorMu);
    seekAheadError.reset();
  }
  seekAheadEnd = false;
  finish = false;
  tick.restart();
}

void Monitor::setScanEnd() { seekAheadEnd = true; }

void Monitor::setScanError(const base::Error& err) {
  {
    std::lock_guard lock(errorMu);
    seekAheadError = err;
  }
  // Set after the error is stored, so that a reader who sees the flag also finds the error and
  // does not take a failed count for a complete one.
  seekAheadEnd = true;
}

void Monitor::updateScanNum(std::int64_t num) { totalNum += num; }
void Monitor::updateOKNum(std::int64_t num) { okNum += num; }
void Monitor::updateErrNum(std::int64_t num) { errNum += num; }

bool Monitor::scanEndedCleanly() const {
  if (!seekAheadEnd) return false;
  std::lock_guard lock(errorMu);
  return !seekAheadError.has_value();
}

// Consumers can be ahead of the counting walk. With 5 counted, 7 done and 1 failed this gives 8,
// so a line does not show fewer objects scanned than handled.
std::int64_t Monitor::scanned() const { return std::max<std::int64_t>(totalNum, okNum + errNum); }

// Failed objects count as handled, and the fraction is cut off: 1 done and 1 failed of 3 give 66.
// A total of 0 reads as 100, which also avoids the division by zero.
std::int64_t Monitor::getPrecent() const {
  const std::int64_t total = totalNum;
  if (total == 0) return 100;
  return static_cast<std::int64_t>(static_cast<double>((okNum + errNum) * 100) /
                                   static_cast<double>(total));
}

std::string Monitor::progressBar(bool final, std::int64_t exitStat) {
  if (final) {
    // The exchange lets one caller alone produce the final line; later calls, final or not, get
    // "".
    if (finish.exchange(true)) return "";
    return getFinishBar(exitStat);
  }
  if (finish) return "";
  return getProgressBar();
}

std::string Monitor::getProgressBar() const {
  const std::int64_t ok = okNum, err = errNum;
  std::string line;
  // The total and the percentage appear only once counting has ended without an error, since
  // before that the total still grows. With 10 counted, 4 done and 1 failed the line ends in 50%.
  if (scanEndedCleanly()) {
    line = err > 0 ? fmt::format("Total {} objects. {} {} objects, Error {} objects, Progress: {}%",
                                 totalNum.load(), opStr, ok, err, getPrecent())
                   : fmt::format("Total {} objects. {} {} objects, Progress: {}%", totalNum.load(),
                                 opStr, ok, getPrecent());
  } else {
    line = err > 0 ? fmt::format("Scanned {} objects. {} {} objects, Error {} objects.", scanned(),
                                 opStr, ok, err)
                   : fmt::format("Scanned {} objects. {} {} objects.", scanned(), opStr, ok);
  }
  return consoleLine(line);
}

std::string Monitor::getFinishBar(std::int64_t exitStat) const {
  return exitStat == normalExit ? getWholeFinishBar() : getDefeatBar();
}

std::string Monitor::getWholeFinishBar() const {
  const std::int64_t ok = okNum, err = errNum;
  const bool clean = scanEndedCleanly();
  const std::int64_t total = clean ? totalNum.load() : scanned();
  if (err > 0) {
    return consoleLine(
        fmt::format("FinishWithError: {} {} objects. {} {} objects, Error {} objects.\n",
                    clean ? "Total" : "Scanned", total, opStr, ok, err));
  }
  return consoleLine(fmt::format("Succeed: Total {} objects. {} {} objects.\n", total, opStr, ok));
}

std::string Monitor::getDefeatBar() const {
  const bool clean = scanEndedCleanly();
  return consoleLine(fmt::format("{} {} objects. {} {} objects, when error happens.\n",
                                 clean ? "Total" : "Scanned", clean ? totalNum.load() : scanned(),
                                 opStr, okNum.load()));
}

base::Result<void> ForEachObjectPage(
    const Command& command, const zib::Bucket& bucket, const std::string& prefix,
    const std::function<bool(const zib::ListObjectsResult&)>& page) {
  std::string pagePrefix = prefix, marker;
  ListingProgress progress;
  while (true) {
    auto listed =
        command.zibListObjectsRetry(bucket, {zib::Prefix(pagePrefix), zib::Marker(marker)});
    if (!listed) return base::Fail(listed.error());
    // Checked against the caller's prefix, not pagePrefix, which after the first page comes from
    // the reply.
    if (auto under = checkListedKeys(prefix, *listed); !under) return under;
    if (!page(*listed) || !listed->IsTruncated) return {};
    // A next marker that does not move on would request the same pages without end.
    if (auto advances = progress.checkListingAdvances({marker}, {listed->NextMarker}); !advances) {
      return advances;
    }
    pagePrefix = listed->Prefix;
    marker = listed->NextMarker;
  }
}

// A listing failure here goes to the monitor alone and not to chEnds: it changes the wording of
// the lines but does not fail the run.
void objectStatistic(const Command& command, const zib::Bucket& bucket, const CloudURL& cloudURL,
                     Monitorer* monitor, const std::vector<filterOptionType>& filters,
                     const std::atomic<bool>& stop) {
  if (monitor == nullptr) return;
  auto walked = ForEachObjectPage(command, bucket, cloudURL.object, [&](const auto& listed) {
    for (const zib::ObjectProperties& object : listed.Objects) {
      if (doesSingleFileMatchPatterns(object.Key, filters)) monitor->updateScanNum(1);
    }
    // Read once a page, so a stopped walk still finishes the page it is on before its thread can
    // be joined.
    return !stop;
  });
  if (!walked) {
    monitor->setScanError(walked.error());
    return;
  }
  monitor->setScanEnd();
}

void objectProducer(const Command& command, const zib::Bucket& bucket, const CloudURL& cloudURL,
                    Channel<std::string>& chObjects, Channel<TaskEnd>& chEnds,
                    const std::vector<filterOptionType>& filters) {
  auto walked = ForEachObjectPage(command, bucket, cloudURL.object, [&](const auto& listed) {
    for (const zib::ObjectProperties& object : listed.Objects) {
      if (doesSingleFileMatchPatterns(object.Key, filters) && !chObjects.Push(object.Key)) {
        return false;
      }
    }
    return true;
  });
  // One item is sent on every path, because the waiter counts the producer's end along with those
  // of the consumers.
  chEnds.Push(
      TaskEnd{.fromList = true, .err = walked ? std::nullopt : std::optional(walked.error())});
  // Consumers still take the keys already queued and then get nullopt. Without the close they
  // would wait in Pop for good after the last key.
  chObjects.Close();
}

void updateMonitor(const base::Result<void>& result, Monitor* monitor) {
  if (monitor == nullptr) return;
  if (result) {
    monitor->updateOKNum(1);
  } else {
    monitor->updateErrNum(1);
  }
  PrintProgressBar(*monitor, false, normalExit);
}

void report(const std::string& msg, const base::Result<void>& result, batchOptionType& option) {
  if (result) return;
  // A stop error is not written to the report file; it reaches the caller as the run's own error
  // through chEnds.
  if (IsStopError(result.error())) {
    option.ctnu = false;
    return;
  }
  if (option.reporter == nullptr) return;
  std::lock_guard lock(OutputMutex());
  option.reporter->ReportError(fmt::format("{} error, info: {}", msg, result.error().message()));
  option.reporter->Prompt(result.error());
}

std::int64_t BatchRoutines(const OptionMapType& options) {
  const std::int64_t routines = ValueOr(GetInt("routines", options));
  if (routines < 1) return 3;
  return std::min<std::int64_t>(routines, 10000);
}

base::Result<void> TaskGroup::Start(std::function<void()> task) {
  base::Result<std::thread> started = base::StartThread(std::move(task));
  if (!started) return base::Fail(started.error());
  tasks_.push_back(*std::move(started));
  return {};
}

TaskGroup::~TaskGroup() {
  // Cancel must come before the joins, or a task blocked in Push or Pop would never end. An
  // operation already under way is not cut short; its join waits for it.
  cancel_();
  for (std::thread& task : tasks_) task.join();
}

namespace {

base::Result<void> formatResultPrompt(const BatchSpec& spec,
                                      const std::optional<base::Error>& lastError) {
  PrintProgressBar(spec.monitor, true, normalExit);
  if (lastError && !spec.option.ctnu) return base::Fail(*lastError);
  // Objects that failed while the run went on leave it failed too, after every line.
  return failedEntries(spec.monitor.getErrNum(), spec.option.reporter);
}

base::Result<void> waitRoutinueComplete(const BatchSpec& spec, Channel<TaskEnd>& chEnds,
                                        std::int64_t routines) {
  std::int64_t completed = 0;
  std::optional<base::Error> lastError;
  // Waits for routines + 1 end marks, one from each consumer and one from the producer: with 3
  // routines the loop ends when completed reaches 4. An object's error does not count, since its
  // consumer goes on and sends its mark later.
  while (completed <= routines) {
    std::optional<TaskEnd> end = chEnds.Pop();
    if (!end) break;
    if (!end->err) {
      ++completed;
      continue;
    }
    // A failed listing ends the run at once, without a final line and without waiting for the keys
    // still queued.
    if (end->fromList) return base::Fail(*end->err);
    lastError = end->err;
    if (spec.option.ctnu) continue;
    PrintProgressBar(spec.monitor, true, errExit);
    return base::Fail(*lastError);
  }
  return formatResultPrompt(spec, lastError);
}

void consumer(const BatchSpec& spec, Channel<std::string>& chObjects, Channel<TaskEnd>& chEnds) {
  while (std::optional<std::string> key = chObjects.Pop()) {
    base::Result<void> result = spec.operation(*key);
    updateMonitor(result, &spec.monitor);
    // report must run before the error is pushed. It clears ctnu on a stop error, and the waiter
    // reads ctnu when it takes that error. In the other order the waiter could go on waiting for
    // the end mark of this consumer, which returns below without sending one.
    report(
        fmt::format(fmt::runtime(spec.reportText), CloudURLToString(spec.bucket.BucketName, *key)),
        result, spec.option);
    if (!result) {
      chEnds.Push(TaskEnd{.err = result.error()});
      if (!spec.option.ctnu) return;
    }
  }
  chEnds.Push(TaskEnd{});
}

base::Result<void> runScheme(const BatchSpec& spec) {
  const std::int64_t routines = BatchRoutines(spec.command.options);
  Channel<std::string> chObjects(ChannelBuf);
  // Room for the routines + 1 end marks and one more, so 5 for 3 routines. Object errors share the
  // queue, and consumers wait in Push when they come faster than they are read.
  Channel<TaskEnd> chEnds(static_cast<std::size_t>(routines) + 2);
  std::atomic<bool> stop{false};
  // Declared after the channels and stop, so it is destroyed first: the threads hold references to
  // these and must be joined while they still exist.
  TaskGroup tasks([&] {
    stop = true;
    chObjects.Cancel();
    chEnds.Cancel();
  });
  base::Result<void> started = tasks.Start([&] {
    objectStatistic(spec.command, spec.bucket, spec.cloudURL, &spec.monitor, spec.filters, stop);
  });
  if (started) {
    started = tasks.Start([&] {
      objectProducer(spec.command, spec.bucket, spec.cloudURL, chObjects, chEnds, spec.filters);
    });
  }
  for (std::int64_t i = 0; started && i < routines; ++i) {
    started = tasks.Start([&] { consumer(spec, chObjects, chEnds); });
  }
  // Leaving here destroys tasks, which cancels and joins the threads that did start.
  if (!started) return started;
  return waitRoutinueComplete(spec, chEnds, routines);
}

}  // namespace

base::Result<void> RunBatch(const BatchSpec& spec) {
  spec.option.ctnu = true;
  auto reporter =
      GetReporter(true, ValueOr(GetString("outputDir", spec.command.options)), std::string());
  if (!reporter) return base::Fail(reporter.error());
  spec.option.reporter = reporter->get();
  base::Result<void> result = runScheme(spec);
  (*reporter)->Clear(result.has_value());
  // The pointer is borrowed from the local reporter, which dies on return. No consumer can still
  // be using it, because runScheme has joined them all.
  spec.option.reporter = nullptr;
  return result;
}

}  // namespace zibutil
