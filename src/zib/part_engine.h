// The part engine that the resumable transfers share: a feeder puts every
// part to do into a queue, a pool of workers takes parts from it and sends
// each one, and the calling thread coordinates: it takes each finished part
// as it arrives (in any order) and stops at the first failure. The
// coordinator stops the feeder and joins every worker before it returns, on
// success and on failure alike, so no worker outlives the state it reads.
//
// One engine serves one transfer; its run is called once, on the
// coordinating thread, and the work function is called from the workers.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/thread.h"
#include "zib/progress.h"

namespace zib {

template <class Job, class Done>
class partEngine {
 public:
  // Sends one part; called by worker number worker (from 1).
  using Work = std::function<base::Result<Done>(int worker, const Job& job)>;
  // Takes one finished part; called on the coordinating thread.
  using Take = std::function<void(Done done)>;

  // Runs routines workers over jobs; returns the first failure taken, or the
  // refusal of a thread by the system.
  base::Result<void> run(const std::vector<Job>& jobs, int routines, const Work& work,
                         const Take& take) {
    std::vector<std::thread> workers;
    std::optional<base::Error> failure;
    base::Result<std::thread> feeder = base::StartThread([&] { feed(jobs); });
    if (!feeder) return base::Fail(feeder.error());
    for (int id = 1; id <= routines && !failure; ++id) {
      base::Result<std::thread> worker = base::StartThread([&, id] { runWorker(id, work); });
      if (worker) {
        workers.push_back(*std::move(worker));
      } else {
        failure = worker.error();
      }
    }
    for (std::size_t done = 0; done < jobs.size() && !failure;) {
      std::variant<Done, base::Error> next = nextResult();
      if (Done* finished = std::get_if<Done>(&next)) {
        take(std::move(*finished));
        ++done;
      } else {
        failure = std::get<base::Error>(std::move(next));
      }
    }
    stop();
    feeder->join();
    for (std::thread& worker : workers) worker.join();
    if (failure) return base::Fail(std::move(*failure));
    return {};
  }

  // Whether the stop signal has been given; for a worker that may skip the
  // rest of its part.
  bool stopping() {
    std::lock_guard lock(mu_);
    return stopped_;
  }

 private:
  void feed(const std::vector<Job>& jobs) {
    for (const Job& job : jobs) {
      std::lock_guard lock(mu_);
      if (stopped_) break;
      jobs_.push_back(&job);
      changed_.notify_all();
    }
    std::lock_guard lock(mu_);
    fed_ = true;
    changed_.notify_all();
  }

  // The next part to do; nullptr once the queue is closed and empty, or
  // after the stop signal.
  const Job* nextJob() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return stopped_ || fed_ || !jobs_.empty(); });
    if (stopped_ || jobs_.empty()) return nullptr;
    const Job* job = jobs_.front();
    jobs_.pop_front();
    return job;
  }

  void runWorker(int id, const Work& work) {
    while (const Job* job = nextJob()) {
      base::Result<Done> result = work(id, *job);
      std::lock_guard lock(mu_);
      if (stopped_) return;
      if (result) {
        results_.emplace_back(std::move(*result));
      } else {
        results_.emplace_back(std::move(result.error()));
      }
      changed_.notify_all();
      // A worker whose part failed ends.
      if (!result) return;
    }
  }

  std::variant<Done, base::Error> nextResult() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return !results_.empty(); });
    std::variant<Done, base::Error> next = std::move(results_.front());
    results_.pop_front();
    return next;
  }

  void stop() {
    std::lock_guard lock(mu_);
    stopped_ = true;
    changed_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<const Job*> jobs_;
  bool fed_ = false;
  bool stopped_ = false;
  std::deque<std::variant<Done, base::Error>> results_;
};

// The byte counts of a transfer's progress events.
struct transferProgress {
  ProgressListener* listener = nullptr;
  std::int64_t completedBytes = 0;  // before the run: the bytes of parts done earlier
  std::int64_t totalBytes = 0;
  bool partBytes = false;  // data events carry the part's length as RwBytes
};

// Runs the engine between the transfer's events: started, one data event per
// part as record takes it (returning the part's length), then completed, or
// failed at the first failure (after beforeFailed, when given).
template <class Job, class Done>
base::Result<void> runTransfer(partEngine<Job, Done>& engine, const std::vector<Job>& jobs,
                               int routines, const typename partEngine<Job, Done>::Work& work,
                               const std::function<std::int64_t(Done)>& record,
                               transferProgress& progress,
                               const std::function<void()>& beforeFailed = {}) {
  auto publish = [&](ProgressEventType type, std::int64_t rwBytes) {
    publishProgress(progress.listener,
                    newProgressEvent(type, progress.completedBytes, progress.totalBytes, rwBytes));
  };
  publish(TransferStartedEvent, 0);
  base::Result<void> ran = engine.run(jobs, routines, work, [&](Done done) {
    std::int64_t length = record(std::move(done));
    progress.completedBytes += length;
    publish(TransferDataEvent, progress.partBytes ? length : 0);
  });
  if (!ran) {
    if (beforeFailed) beforeFailed();
    publish(TransferFailedEvent, 0);
    return ran;
  }
  publish(TransferCompletedEvent, 0);
  return {};
}

// Reads back the parts done earlier that a resumed transfer would take up,
// routines at a time: check fails for a part that is not as it was recorded,
// else gives its length. Publishes TransferReadBackEvent, then a data event
// for each part found as it was, counting them; after a part that is not, a
// data event of no bytes kept. Whether every part is as it was.
template <class Part>
bool readBackParts(const std::vector<Part>& parts, int routines,
                   const std::function<base::Result<std::int64_t>(const Part&)>& check,
                   ProgressListener* listener, std::int64_t totalBytes) {
  if (parts.empty()) return true;
  std::int64_t kept = 0;
  auto publish = [&](ProgressEventType type) {
    publishProgress(listener, newProgressEvent(type, kept, totalBytes, 0));
  };
  publish(TransferReadBackEvent);
  partEngine<Part, std::int64_t> engine;
  base::Result<void> same = engine.run(
      parts, routines, [&](int, const Part& part) { return check(part); },
      [&](std::int64_t length) {
        kept += length;
        publish(TransferDataEvent);
      });
  if (same) return true;
  kept = 0;
  publish(TransferDataEvent);
  return false;
}

}  // namespace zib
