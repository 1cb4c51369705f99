#include "zibutil/lib/transfer_engine.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <shared_mutex>
#include <string_view>

#include "base/clock.h"
#include "base/console.h"
#include "base/file.h"
#include "base/retry.h"
#include "base/thread.h"
#include "zib/error.h"
#include "zibutil/lib/batch.h"
#include "zibutil/lib/console_line.h"
#include "zibutil/lib/errors.h"

namespace zibutil {
namespace {

// The error a command-library wrapper carries, else the error itself.
const base::Error& unwrap(const base::Error& err) {
  if (const auto* e = err.detail<FileError>()) return e->err;
  if (const auto* e = err.detail<ObjectError>()) return e->err;
  if (const auto* e = err.detail<BucketError>()) return e->err;
  return err;
}

// No empty step inside it (a doubled separator) and no "." or ".." step: such
// a path is clean but for separators at its end. Most paths of a walk are.
bool alreadyClean(std::string_view path) {
  std::size_t at = path.starts_with('/') ? 1 : 0;
  while (at < path.size()) {
    std::size_t end = std::min(path.find('/', at), path.size());
    std::string_view step = path.substr(at, end - at);
    if (step == "." || step == "..") return false;
    if (step.empty()) return path.find_first_not_of('/', at) == std::string_view::npos;
    at = end + 1;
  }
  return true;
}

}  // namespace

std::string cleanPath(const std::string& path) {
  if (path.empty()) return ".";
  std::string clean =
      alreadyClean(path) ? path : std::filesystem::path(path).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean.empty() ? "." : clean;
}

std::optional<std::int64_t> lastModifiedSeconds(const zib::Header& header) {
  const std::string modified = zib::HeaderGet(header, "Last-Modified");
  if (!modified.ends_with(" GMT")) return std::nullopt;
  auto when = base::ParseHttpDate(modified);
  if (!when) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::seconds>(when->time_since_epoch()).count();
}

PartOption preparePartOption(std::int64_t fileSize, std::int64_t partSize, std::int64_t parallel) {
  std::int64_t p = 0;
  std::int64_t n = 0;
  if (partSize > 0) {
    p = partSize;
    n = (fileSize - 1) / p + 1;
  } else {
    p = std::max<std::int64_t>(
        static_cast<std::int64_t>(std::ceil(static_cast<double>(fileSize) / 10000)), 102400);
    n = (fileSize - 1) / p + 1;
    while (n > 1000 && p < 524288000) {
      n /= 5;
      p = static_cast<std::int64_t>(
          std::ceil(static_cast<double>(fileSize) / static_cast<double>(n)));
    }
    while (p < 1048576 && n > 20) {
      p *= 5;
      n = (fileSize - 1) / p + 1;
    }
  }
  PartOption option{.partSize = p};
  if (parallel > 0) {
    option.routines = static_cast<int>(std::min<std::int64_t>(parallel, 10000));
  } else if (n <= 1) {
    option.routines = 1;
  } else if (n <= 3) {
    option.routines = 2;
  } else if (n <= 20) {
    option.routines = 4;
  } else if (n <= 300) {
    option.routines = 8;
  } else if (n <= 500) {
    option.routines = 10;
  } else {
    option.routines = 12;
  }
  return option;
}

TransferEngine::TransferEngine(CopyRunState& run)
    : run_(run), opt_(run.cpOption), chMessages_(static_cast<std::size_t>(opt_.routines) + 1) {}

TransferEngine::~TransferEngine() { stopTasks(); }

base::Result<void> TransferEngine::startTask(std::function<void()> task) {
  base::Result<std::thread> started = base::StartThread(std::move(task));
  if (!started) {
    stopTasks();
    return base::Fail(started.error());
  }
  tasks_.push_back(*std::move(started));
  return {};
}

void TransferEngine::stopTasks() {
  stop_ = true;
  if (discardWork_) discardWork_();
  chMessages_.Cancel();
  joinTasks();
}

void TransferEngine::joinTasks() {
  for (std::thread& task : tasks_) task.join();
  tasks_.clear();
}

void TransferEngine::printFinish() {
  run_.closeProgress();
  // The transfers are done; the count of what was listed ends soon after, and
  // the closing line reports its totals rather than whichever finished first.
  joinTasks();
  printLastLine(0);
}

void TransferEngine::printLastLine(int exitStat) {
  // Made and written in one step, as the progress task writes its lines.
  std::lock_guard lock(OutputMutex());
  base::Out() << run_.monitor.progressBar(true, exitStat) << std::flush;
}

base::Result<void> TransferEngine::waitRoutinueComplete() {
  std::int64_t done = 0;
  while (done < opt_.routines + 1) {
    std::optional<engineMessage> message = chMessages_.Pop();
    if (!message) break;
    if (!message->err) {
      ++done;
      continue;
    }
    if (message->listing) {
      stopTasks();
      return base::Fail(*message->err);
    }
    if (opt_.ctnu) continue;
    // No task asks a question after the line that ends the run.
    stop_ = true;
    run_.closeProgress();
    printLastLine(1);
    stopTasks();
    return base::Fail(*message->err);
  }
  printFinish();
  stopTasks();
  // Entries that failed while the run went on leave it failed too, after every line.
  return failedEntries(run_.monitor.getSnapshot().errNum, opt_.reporter.get());
}

bool TransferEngine::confirm(const std::string& str) {
  // Until it is answered the question is the last text on the console: the
  // progress line, the notice, the retry lines and the last line wait.
  std::unique_lock console(consoleMutex());
  std::lock_guard output(OutputMutex());
  // A run that is ending overwrites nothing more, and asks nothing.
  if (stop_) return false;
  // The echo of an answer typed ahead ended the console line: the question
  // starts on the row below it and takes nothing back.
  if (base::Console().in_line_typed_ahead()) consoleLineEnded();
  return Confirm(consoleLine(fmt::format("cp: overwrite \"{}\"(y or N)? ", str)));
}

base::Result<void> TransferEngine::retry(const std::string& what,
                                         const std::function<base::Result<void>()>& op) {
  const int attempts = opt_.retryLimit;
  base::Result<void> result;
  base::Retry({.interval = std::chrono::seconds(1), .limit = attempts}, [&](int attempt) {
    if (attempt == attempts - 1 && attempts >= 2) {
      // what holds a name, which may hold braces: it is no format of its own.
      std::lock_guard lock(OutputMutex());
      base::Out() << shownLine(fmt::format("\nretry count:{}{}.\n", attempt, what)) << std::flush;
      consoleLineEnded();
    }
    result = op();
    return result ? base::Step::kDone : base::Step::kRetry;
  });
  return result;
}

PartOption TransferEngine::partOption(std::int64_t size) const {
  return preparePartOption(size, opt_.partSize, opt_.parallel);
}

void TransferEngine::addPartOptions(std::vector<zib::Option>& options,
                                    const PartOption& part) const {
  options.push_back(zib::Routines(part.routines));
  options.push_back(zib::CheckpointDir(true, opt_.cpDir));
}

void TransferEngine::updateMonitor(const transferResult& result) {
  CPMonitor& monitor = run_.monitor;
  if (result.rerr) {
    monitor.updateErr(0, 1);
  } else if (result.isDir) {
    monitor.updateDir(result.size, 1);
  } else if (result.skip) {
    monitor.updateSkip(result.size, 1);
  } else {
    monitor.updateFile(result.size, 1);
  }
  run_.freshProgress();
}

void TransferEngine::report(const std::string& msg, const std::optional<base::Error>& err) {
  if (!err || !filterError(*err)) return;
  // The report file holds the failure at once, while the notice may wait for a question.
  ReportError(opt_.reporter.get(), fmt::format("{} error, info: {}", msg, err->message()));
  std::lock_guard lock(OutputMutex());
  Prompt(opt_.reporter.get(), *err);
}

bool TransferEngine::filterError(const base::Error& err) {
  const base::Error& inner = unwrap(err);
  const auto* service = inner.detail<zib::ServiceError>();
  if ((service != nullptr && IsStopCode(service->Code)) || inner.detail<CopyError>() != nullptr) {
    opt_.ctnu = false;
    return false;
  }
  return true;
}

std::optional<base::Error> TransferEngine::account(const transferResult& result) {
  updateMonitor(result);
  report(result.msg, result.rerr);
  return result.rerr;
}

}  // namespace zibutil
