// The counters of one cp run and the texts made of them: the progress line,
// at most one per tick, and the last line of a normal end or an end by error.
//
// Every counter and flag is atomic and the scan error is under a lock, so the
// counting task, the transfer tasks and the listeners update a monitor while
// the progress task reads it. lastSnapTime and lastSnapSize belong to the
// progress task alone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/error.h"

namespace zibutil {

enum operationType { operationTypePut = 0, operationTypeGet = 1, operationTypeCopy = 2 };

// The least time between two progress lines, in seconds.
inline constexpr int processTickInterval = 5;

struct CPMonitorSnap {
  std::int64_t transferSize = 0;
  std::int64_t skipSize = 0;
  std::int64_t dealSize = 0;
  std::int64_t fileNum = 0;
  std::int64_t dirNum = 0;
  std::int64_t skipNum = 0;
  std::int64_t errNum = 0;
  std::int64_t okNum = 0;
  std::int64_t dealNum = 0;
  base::Duration duration{0};
  std::int64_t incrementSize = 0;
};

class CPMonitor {
 public:
  void init(operationType op);

  void setScanError(const base::Error& err);
  void updateScanNum(std::int64_t num);
  void updateScanSizeNum(std::int64_t size, std::int64_t num);
  void setScanEnd();

  void updateTransferSize(std::int64_t size);
  void updateFile(std::int64_t size, std::int64_t num);
  void updateDir(std::int64_t size, std::int64_t num);
  void updateSkip(std::int64_t size, std::int64_t num);
  void updateErr(std::int64_t size, std::int64_t num);

  CPMonitorSnap getSnapshot() const;
  // "" once the last line was made; the last line with finish set, else the
  // progress line ("" within a tick of the last one).
  std::string progressBar(bool finish, int exitStat);

  // The caller holds the read side of consoleMutex() (console_line.h).
  std::string getProgressBar();
  // A progress line would be made now: the tick has passed, or the first
  // line is wanted and none has been made, and no last line.
  bool lineDue() const;
  // The first progress line comes at the next signal, ahead of its tick.
  void wantFirstLine() { firstLineWanted_ = true; }
  std::string getFinishBar(int exitStat) const;
  std::string getWholeFinishBar() const;
  std::string getDefeatBar() const;
  std::string getNumDetail(const CPMonitorSnap& snap, bool hasErr) const;
  std::string getDealNumDetail(const CPMonitorSnap& snap) const { return getNumDetail(snap, true); }
  std::string getOKNumDetail(const CPMonitorSnap& snap) const { return getNumDetail(snap, false); }
  std::string getDealSizeDetail(const CPMonitorSnap& snap) const;
  std::string getSkipSize(const CPMonitorSnap& snap) const;
  std::string getSizeDetail(const CPMonitorSnap& snap) const;
  double getPrecent(const CPMonitorSnap& snap) const;
  double getSpeed(const CPMonitorSnap& snap) const;
  std::string getOPStr() const;
  std::string getSubject() const;

  std::int64_t totalNum() const { return totalNum_; }
  std::int64_t totalSize() const { return totalSize_; }

 private:
  // The counting task ended without failure.
  bool scanCompleted() const;
  // Whether a line is due before its tick: the first, wanted early.
  bool firstLineEarly() const { return firstLineWanted_ && !lineMade_; }

  std::atomic<std::int64_t> totalSize_ = 0;
  std::atomic<std::int64_t> totalNum_ = 0;
  std::atomic<std::int64_t> transferSize_ = 0;
  std::atomic<std::int64_t> skipSize_ = 0;
  std::atomic<std::int64_t> fileNum_ = 0;
  std::atomic<std::int64_t> dirNum_ = 0;
  std::atomic<std::int64_t> skipNum_ = 0;
  std::atomic<std::int64_t> errNum_ = 0;
  std::int64_t lastSnapSize_ = 0;
  base::Duration tickDuration_ = std::chrono::seconds(processTickInterval);
  mutable std::mutex scanMu_;
  std::optional<base::Error> seekAheadError_;
  operationType op_ = operationTypePut;
  std::atomic<bool> seekAheadEnd_ = false;
  std::atomic<bool> finish_ = false;
  std::atomic<bool> firstLineWanted_ = false;
  std::atomic<bool> lineMade_ = false;
  std::atomic<std::int64_t> lastSnapTime_ = 0;  // steady nanoseconds
};

}  // namespace zibutil
