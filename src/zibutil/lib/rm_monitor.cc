/*
 * Collects what an rm run has counted and removed, and turns it into progress and closing lines.
 * The counting task raises the totals while the removing tasks raise the done and failed numbers,
 * so either side may be ahead when a line is drawn. Each line starts from a snapshot of the
 * numbers, then readTotals works out the totals to show under the lock, and the text is built from
 * both. The first final line sets finish, after which no more text is given. init must come before
 * the tasks start.
 */
#include "zibutil/lib/rm_monitor.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "zibutil/lib/batch.h"
#include "zibutil/lib/console_line.h"

namespace zibutil {

void RMMonitor::init() {
  op = 0;
  objectNum = 0;
  uploadIdNum = 0;
  errObjectNum = 0;
  errUploadIdNum = 0;
  std::lock_guard lock(mu);
  totalObjectNum = 0;
  totalUploadIdNum = 0;
  removedBucket.clear();
  seekAheadError.reset();
  seekAheadEnd = false;
  finish = false;
  tick.restart();
}

// A failed scan is also an ended one, but its error keeps the totals from being shown as complete.
void RMMonitor::setScanError(const base::Error& err) {
  std::lock_guard lock(mu);
  seekAheadError = err;
  seekAheadEnd = true;
}

void RMMonitor::updateScanNum(std::int64_t num) {
  std::lock_guard lock(mu);
  totalObjectNum += num;
}

void RMMonitor::updateScanUploadIdNum(std::int64_t num) {
  std::lock_guard lock(mu);
  totalUploadIdNum += num;
}

void RMMonitor::setScanEnd() {
  std::lock_guard lock(mu);
  seekAheadEnd = true;
}

void RMMonitor::updateRemovedBucket(const std::string& bucket) {
  std::lock_guard lock(mu);
  removedBucket = bucket;
}

// The counters are read one after another while tasks may still raise them; dealNum and errNum are
// summed from the copies, so they always agree with the numbers shown beside them. It locks mu
// itself, so callers take the snapshot before their own lock.
RMMonitorSnap RMMonitor::getSnapshot() const {
  RMMonitorSnap snap;
  snap.objectNum = objectNum;
  snap.uploadIdNum = uploadIdNum;
  snap.errObjectNum = errObjectNum;
  snap.errUploadIdNum = errUploadIdNum;
  snap.dealNum = snap.objectNum + snap.uploadIdNum + snap.errObjectNum + snap.errUploadIdNum;
  snap.errNum = snap.errObjectNum + snap.errUploadIdNum;
  std::lock_guard lock(mu);
  snap.removedBucket = removedBucket;
  return snap;
}

// Call with mu held. If the scan has counted 500 objects and 1000 are already dealt with, 1000 is
// shown. The result is true only when the scan ended without an error, that is, when the totals
// can be relied on for a percentage.
bool RMMonitor::readTotals(const RMMonitorSnap& snap) {
  // Shown, never stored: a stored raise would be counted again by the
  // counting task, and a listing made after the removal counts too few.
  shownObjectNum = std::max(totalObjectNum, snap.objectNum + snap.errObjectNum);
  shownUploadIdNum = std::max(totalUploadIdNum, snap.uploadIdNum + snap.errUploadIdNum);
  return seekAheadEnd && !seekAheadError;
}

std::string RMMonitor::getTotalInfo() const {
  std::vector<std::string> parts;
  if (op & objectType) parts.push_back(fmt::format("{} objects", shownObjectNum));
  if (op & multipartType) parts.push_back(fmt::format("{} uploadIds", shownUploadIdNum));
  return fmt::format("{}", fmt::join(parts, ", "));
}

std::string RMMonitor::getOKInfo(const RMMonitorSnap& snap) const {
  if (!hasEntries()) return "";
  std::vector<std::string> parts;
  if (op & objectType) parts.push_back(fmt::format("{} objects", snap.objectNum));
  if (op & multipartType) parts.push_back(fmt::format("{} uploadIds", snap.uploadIdNum));
  return fmt::format("Removed {}.", fmt::join(parts, ", "));
}

std::string RMMonitor::getErrInfo(const RMMonitorSnap& snap) const {
  if (snap.errNum == 0) return "";
  std::vector<std::string> parts;
  if (snap.errObjectNum != 0) parts.push_back(fmt::format("{} objects", snap.errObjectNum));
  if (snap.errUploadIdNum != 0) parts.push_back(fmt::format("{} uploadIds", snap.errUploadIdNum));
  return fmt::format(" Error {}.", fmt::join(parts, ", "));
}

// Needs readTotals first. The shown totals are never below the numbers dealt with, so the result
// stays within 100. Fractions are cut off: 999 of 1000 gives 99. An empty run gives 100 and avoids
// a division by zero.
std::int64_t RMMonitor::getPrecent(const RMMonitorSnap& snap) const {
  const std::int64_t total = shownObjectNum + shownUploadIdNum;
  if (total == 0) return 100;
  return static_cast<std::int64_t>(static_cast<double>(snap.dealNum * 100) /
                                   static_cast<double>(total));
}

std::string RMMonitor::progressBar(bool final, std::int64_t exitStat) {
  if (final) {
    // The exchange lets just one caller draw the closing line, even when several ask at once.
    if (finish.exchange(true)) return "";
    return getFinishBar(exitStat);
  }
  if (finish) return "";
  return getProgressBar();
}

std::string RMMonitor::getProgressBar() {
  if (!hasEntries()) return consoleLine("");
  const RMMonitorSnap snap = getSnapshot();
  std::lock_guard lock(mu);
  // Until the scan is complete the total is still growing, so the line says "Scanned" and gives no
  // percentage.
  if (!readTotals(snap)) {
    return consoleLine(
        fmt::format("Scanned {}. {}{}", getTotalInfo(), getOKInfo(snap), getErrInfo(snap)));
  }
  return consoleLine(fmt::format("Total {}. {}{} Progress: {}%", getTotalInfo(), getOKInfo(snap),
                                 getErrInfo(snap), getPrecent(snap)));
}

std::string RMMonitor::getFinishBar(std::int64_t exitStat) {
  const RMMonitorSnap snap = getSnapshot();
  std::string objectBar = getObjectFinishBar(snap, exitStat);
  return objectBar + getBucketFinishBar(snap);
}

std::string RMMonitor::getObjectFinishBar(const RMMonitorSnap& snap, std::int64_t exitStat) {
  if (!hasEntries()) return consoleLine("");
  // A run also counts as failed when single entries failed, or when the bucket was to go and no
  // removed bucket was noted.
  const bool failed = exitStat != normalExit || snap.errNum != 0 ||
                      ((op & bucketType) != 0 && snap.removedBucket.empty());
  std::lock_guard lock(mu);
  const bool clean = readTotals(snap);
  if (!failed)
    return consoleLine(fmt::format("Succeed: Total {}. {}\n", getTotalInfo(), getOKInfo(snap)));
  return consoleLine(fmt::format("{} {}. {} when error happens.\n", clean ? "Total" : "Scanned",
                                 getTotalInfo(), getOKInfo(snap)));
}

std::string RMMonitor::getBucketFinishBar(const RMMonitorSnap& snap) const {
  // The name is set only after a successful delete, so a failed one prints no bucket line.
  if ((op & bucketType) == 0 || snap.removedBucket.empty()) return consoleLine("");
  return consoleLine(fmt::format("Removed Bucket: {}\n", snap.removedBucket));
}

}  // namespace zibutil
