/*
 * Counts what a cp run scans and handles, and words the counts as progress lines and a closing
 * line. Tasks add to the counters through the update methods, and the scan reports its end or its
 * error. getSnapshot copies the counters and derives the sums from which a line is built;
 * scanCompleted then decides whether the totals can be shown as final. init must come first, as it
 * resets the state and starts the clock for the first tick.
 */
#include "zibutil/lib/cp_monitor.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "zibutil/lib/console_line.h"
#include "zibutil/lib/storage_client.h"

namespace zibutil {
namespace {

// A plain count in units of base::Duration, so that two readings can be subtracted and the
// difference turned back into a duration.
std::int64_t steadyNow() {
  return std::chrono::duration_cast<base::Duration>(
             base::CurrentClock().Steady().time_since_epoch())
      .count();
}

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? sep : "") + parts[i];
  return text;
}

}  // namespace

void CPMonitor::init(operationType op) {
  op_ = op;
  for (auto* counter : {&totalSize_, &totalNum_, &transferSize_, &skipSize_, &fileNum_, &dirNum_,
                        &skipNum_, &errNum_}) {
    counter->store(0);
  }
  lastSnapSize_ = 0;
  seekAheadEnd_ = false;
  finish_ = false;
  firstLineWanted_ = false;
  lineMade_ = false;
  {
    std::lock_guard lock(scanMu_);
    seekAheadError_.reset();
  }
  // The first regular line is thus due one full tick after init, not at once.
  lastSnapTime_ = steadyNow();
  tickDuration_ = std::chrono::seconds(processTickInterval);
}

void CPMonitor::setScanError(const base::Error& err) {
  {
    std::lock_guard lock(scanMu_);
    seekAheadError_ = err;
  }
  // Set after the error is stored. In the other order scanCompleted could see the scan ended with
  // no error yet, and a line would show partial totals as final.
  seekAheadEnd_ = true;
}

void CPMonitor::updateScanNum(std::int64_t num) { totalNum_ += num; }

void CPMonitor::updateScanSizeNum(std::int64_t size, std::int64_t num) {
  totalSize_ += size;
  totalNum_ += num;
}

void CPMonitor::setScanEnd() { seekAheadEnd_ = true; }

void CPMonitor::updateTransferSize(std::int64_t size) { transferSize_ += size; }

void CPMonitor::updateFile(std::int64_t size, std::int64_t num) {
  fileNum_ += num;
  transferSize_ += size;
}

void CPMonitor::updateDir(std::int64_t size, std::int64_t num) {
  dirNum_ += num;
  transferSize_ += size;
}

// Skipped bytes have a counter of their own: they add to dealSize and so to the percentage, but
// not to the speed, which is taken from transferSize.
void CPMonitor::updateSkip(std::int64_t size, std::int64_t num) {
  skipNum_ += num;
  skipSize_ += size;
}

// The size of a failed item goes to transferSize as well, so the percentage can still reach the
// end when some items fail.
void CPMonitor::updateErr(std::int64_t size, std::int64_t num) {
  errNum_ += num;
  transferSize_ += size;
}

// The counters are read one after another with no common lock, so a snapshot may mix moments a
// little apart. The sums use the copied values and so agree with them: 3 files, 1 directory, 2
// skipped and 1 error give okNum 6 and dealNum 7. incrementSize is left to getProgressBar.
CPMonitorSnap CPMonitor::getSnapshot() const {
  CPMonitorSnap snap;
  snap.transferSize = transferSize_;
  snap.skipSize = skipSize_;
  snap.dealSize = snap.transferSize + snap.skipSize;
  snap.fileNum = fileNum_;
  snap.dirNum = dirNum_;
  snap.skipNum = skipNum_;
  snap.errNum = errNum_;
  snap.okNum = snap.fileNum + snap.dirNum + snap.skipNum;
  snap.dealNum = snap.okNum + snap.errNum;
  snap.duration = base::Duration(steadyNow() - lastSnapTime_);
  return snap;
}

bool CPMonitor::scanCompleted() const {
  if (!seekAheadEnd_) return false;
  std::lock_guard lock(scanMu_);
  return !seekAheadError_.has_value();
}

std::string CPMonitor::progressBar(bool finish, int exitStat) {
  if (finish) {
    // exchange lets exactly one finishing call through, even when several arrive together; the
    // others get an empty text, as do ordinary calls from then on.
    if (finish_.exchange(true)) return "";
    return getFinishBar(exitStat);
  }
  if (finish_) return "";
  return getProgressBar();
}

// Changes nothing, so tasks can ask before they queue a signal.
bool CPMonitor::lineDue() const {
  return !finish_ &&
         (firstLineEarly() || base::Duration(steadyNow() - lastSnapTime_) >= tickDuration_);
}

std::string CPMonitor::getProgressBar() {
  CPMonitorSnap snap = getSnapshot();
  // Tested again although lineDue was asked before: several signals may have been queued before
  // the first of them made its line.
  if (snap.duration < tickDuration_ && !firstLineEarly()) return "";
  lineMade_ = true;
  // Time and size move on together, and only when a line is made, so the speed covers the span
  // since the previous line. snap.duration was taken before this reset and still holds that span.
  lastSnapTime_ = steadyNow();
  snap.incrementSize = snap.transferSize - lastSnapSize_;
  lastSnapSize_ = snap.transferSize;
  std::string line;
  if (!scanCompleted()) {
    // Transfers can run ahead of the scan. With 5 items scanned and 8 dealt with, the line says 8,
    // so the scanned number is never below the dealt one.
    line = fmt::format("Scanned num: {}, size: {}. Dealed num: {}{}{}.",
                       std::max<std::int64_t>(totalNum_, snap.dealNum),
                       getSizeString(std::max<std::int64_t>(totalSize_, snap.dealSize)),
                       snap.dealNum, getDealNumDetail(snap), getDealSizeDetail(snap));
  } else {
    line = fmt::format(
        "Total num: {}, size: {}. Dealed num: {}{}{}, Progress: {:.3f}{}, Speed: {:.2f}KB/s",
        totalNum_.load(), getSizeString(totalSize_), snap.dealNum, getDealNumDetail(snap),
        getDealSizeDetail(snap), getPrecent(snap), "%", getSpeed(snap));
  }
  return consoleLine(line);
}

std::string CPMonitor::getFinishBar(int exitStat) const {
  return exitStat != 0 ? getDefeatBar() : getWholeFinishBar();
}

// With a completed scan the totals come from the scan. Otherwise they come from what was dealt
// with, so a run whose scan failed or has not ended can still report success.
std::string CPMonitor::getWholeFinishBar() const {
  const CPMonitorSnap snap = getSnapshot();
  if (scanCompleted()) {
    if (snap.errNum != 0) {
      return consoleLine(
          fmt::format("FinishWithError: Total num: {}, size: {}. Error num: {}. OK num: {}{}{}.\n",
                      totalNum_.load(), getSizeString(totalSize_), snap.errNum, snap.okNum,
                      getOKNumDetail(snap), getSizeDetail(snap)));
    }
    return consoleLine(fmt::format("Succeed: Total num: {}, size: {}. OK num: {}{}{}.\n",
                                   totalNum_.load(), getSizeString(totalSize_), snap.okNum,
                                   getDealNumDetail(snap), getSkipSize(snap)));
  }
  const std::int64_t scanned = std::max<std::int64_t>(totalNum_, snap.dealNum);
  if (snap.errNum != 0) {
    return consoleLine(fmt::format(
        "FinishWithError: Scanned {} {}. Error num: {}. OK num: {}{}{}.\n", scanned, getSubject(),
        snap.errNum, snap.okNum, getOKNumDetail(snap), getSizeDetail(snap)));
  }
  return consoleLine(fmt::format("Succeed: Total num: {}, size: {}. OK num: {}{}{}.\n", scanned,
                                 getSizeString(snap.dealSize), snap.okNum, getDealNumDetail(snap),
                                 getSkipSize(snap)));
}

// The number shown is okNum, so failed items are left out of it.
std::string CPMonitor::getDefeatBar() const {
  const CPMonitorSnap snap = getSnapshot();
  if (scanCompleted()) {
    return consoleLine(fmt::format(
        "Total num: {}, size: {}. Dealed num: {}{}{}. When error happens.\n", totalNum_.load(),
        getSizeString(totalSize_), snap.okNum, getOKNumDetail(snap), getSizeDetail(snap)));
  }
  return consoleLine(fmt::format("Scanned {} {}. Dealed num: {}{}{}. When error happens.\n",
                                 std::max<std::int64_t>(totalNum_, snap.dealNum), getSubject(),
                                 snap.okNum, getOKNumDetail(snap), getSizeDetail(snap)));
}

std::string CPMonitor::getNumDetail(const CPMonitorSnap& snap, bool hasErr) const {
  // Leaves before the brackets are built when there would be nothing between them.
  if (snap.dealNum == 0 || (!hasErr && snap.okNum == 0)) return "";
  std::vector<std::string> parts;
  if (hasErr && snap.errNum != 0)
    parts.push_back(fmt::format("Error {} {}", snap.errNum, getSubject()));
  if (snap.fileNum != 0) {
    parts.push_back(fmt::format("{} {} {}", getOPStr(), snap.fileNum, getSubject()));
  }
  if (snap.dirNum != 0) {
    // The verb is given once: 3 files and 2 directories of an upload read "upload 3 files, 2
    // directories", while directories alone read "upload 2 directories".
    parts.push_back(snap.fileNum != 0 ? fmt::format("{} directories", snap.dirNum)
                                      : fmt::format("{} {} directories", getOPStr(), snap.dirNum));
  }
  if (snap.skipNum != 0) parts.push_back(fmt::format("skip {} {}", snap.skipNum, getSubject()));
  return "(" + join(parts, ", ") + ")";
}

std::string CPMonitor::getDealSizeDetail(const CPMonitorSnap& snap) const {
  return ", OK size: " + getSizeString(snap.dealSize);
}

std::string CPMonitor::getSkipSize(const CPMonitorSnap& snap) const {
  return snap.skipSize == 0 ? "" : ", Skip size: " + getSizeString(snap.skipSize);
}

// The split is shown only when both parts are nonzero; with neither, the text falls through to a
// transfer size of zero.
std::string CPMonitor::getSizeDetail(const CPMonitorSnap& snap) const {
  if (snap.skipSize != 0 && snap.transferSize != 0) {
    return fmt::format(", OK size: {}(transfer: {}, skip: {})", getSizeString(snap.dealSize),
                       getSizeString(snap.transferSize), getSizeString(snap.skipSize));
  }
  if (snap.skipSize != 0) return ", Skip size: " + getSizeString(snap.skipSize);
  return ", Transfer size: " + getSizeString(snap.transferSize);
}

double CPMonitor::getPrecent(const CPMonitorSnap& snap) const {
  // Copied once, so that the test for zero and the division use the same value while tasks may
  // still add to the counter. 512 of 2048 bytes give 51200 / 2048 = 25.
  const std::int64_t total = totalSize_;
  if (total != 0) return static_cast<double>(snap.dealSize * 100) / static_cast<double>(total);
  // With no bytes in total, as when all files are empty, items are counted instead: 3 of 4 give
  // 75. With no items either, the result is 100.
  const std::int64_t num = totalNum_;
  if (num != 0) return static_cast<double>(snap.dealNum * 100) / static_cast<double>(num);
  return 100;
}

// 3072000 bytes in 2 seconds are 3000 KB over 2, so 1500.
double CPMonitor::getSpeed(const CPMonitorSnap& snap) const {
  const double seconds = std::chrono::duration<double>(snap.duration).count();
  return static_cast<double>(snap.incrementSize) / 1024 / seconds;
}

std::string CPMonitor::getOPStr() const {
  switch (op_) {
    case operationTypePut:
      return "upload";
    case operationTypeGet:
      return "download";
    case operationTypeCopy:
      return "copy";
  }
  return "";
}

std::string CPMonitor::getSubject() const { return op_ == operationTypePut ? "files" : "objects"; }

}  // namespace zibutil
