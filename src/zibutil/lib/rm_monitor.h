// The rm command's own progress state: RMMonitor counts removed and failed
// objects and aborted uploads against the totals of its counting task, and
// makes the progress and final lines of a removal. Counters are atomic; the
// totals, the counting failure and the removed bucket are under one lock, the
// line tick under the output lock (batch.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "zibutil/lib/progress_tick.h"

namespace zibutil {

inline constexpr std::int64_t objectType = 0x1;
inline constexpr std::int64_t multipartType = 0x10;
inline constexpr std::int64_t allType = objectType | multipartType;
inline constexpr std::int64_t bucketType = 0x10000000;

struct removeOptionType {
  bool recursive = false;
  bool force = false;
  std::int64_t typeSet = 0;
};

struct uploadIdInfoType {
  std::string key;
  std::string uploadId;
};

struct RMMonitorSnap {
  std::int64_t objectNum = 0;
  std::int64_t uploadIdNum = 0;
  std::int64_t errObjectNum = 0;
  std::int64_t errUploadIdNum = 0;
  std::int64_t dealNum = 0;
  std::int64_t errNum = 0;
  std::string removedBucket;
};

class RMMonitor {
 public:
  void init();
  void setOP(std::int64_t bits) { op = bits; }
  void updateOP(std::int64_t bits) { op |= bits; }
  std::int64_t getOP() const { return op; }
  void setScanError(const base::Error& err);
  void updateScanNum(std::int64_t num);
  void updateScanUploadIdNum(std::int64_t num);
  void setScanEnd();
  void updateObjectNum(std::int64_t num) { objectNum += num; }
  void updateErrObjectNum(std::int64_t num) { errObjectNum += num; }
  void updateUploadIdNum(std::int64_t num) { uploadIdNum += num; }
  void updateErrUploadIdNum(std::int64_t num) { errUploadIdNum += num; }
  void updateRemovedBucket(const std::string& bucket);

  // The line to print now; "" once the final line has been produced.
  std::string progressBar(bool finish, std::int64_t exitStat);
  std::string getProgressBar();
  std::string getFinishBar(std::int64_t exitStat);
  // The pace of the progress lines outside a terminal; init restarts it.
  ProgressTick& lineTick() { return tick; }

 private:
  RMMonitorSnap getSnapshot() const;
  // The totals to show, each at least what was done; true when the counting
  // ended cleanly. Under mu.
  bool readTotals(const RMMonitorSnap& snap);
  std::string getObjectFinishBar(const RMMonitorSnap& snap, std::int64_t exitStat);
  std::string getBucketFinishBar(const RMMonitorSnap& snap) const;
  std::string getTotalInfo() const;
  std::string getOKInfo(const RMMonitorSnap& snap) const;
  std::string getErrInfo(const RMMonitorSnap& snap) const;
  std::int64_t getPrecent(const RMMonitorSnap& snap) const;
  bool hasEntries() const { return (op & allType) != 0; }

  std::atomic<std::int64_t> op{0};
  std::atomic<std::int64_t> objectNum{0};
  std::atomic<std::int64_t> uploadIdNum{0};
  std::atomic<std::int64_t> errObjectNum{0};
  std::atomic<std::int64_t> errUploadIdNum{0};
  mutable std::mutex mu;
  std::int64_t totalObjectNum = 0;
  std::int64_t totalUploadIdNum = 0;
  std::int64_t shownObjectNum = 0;
  std::int64_t shownUploadIdNum = 0;
  std::string removedBucket;
  std::optional<base::Error> seekAheadError;
  bool seekAheadEnd = false;
  std::atomic<bool> finish{false};
  ProgressTick tick;
};

}  // namespace zibutil
