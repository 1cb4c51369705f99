// A byte-counting progress bar on standard error: the amount done and the
// total, the bar, the percentage and the speed.
//
// Started, it redraws itself every 200 ms from a task of its own: on a
// terminal in place (base::LineRedraw), fitted to one row of the terminal's
// width as it is at each redraw (80 columns when the terminal does not
// tell); elsewhere as a new line at most once a second (and only when the
// count moved). Finish draws the 100% line and ends it, once in a file or a
// pipe. Add may be called from any thread; Start, Finish and destruction
// belong to the owner.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/line_redraw.h"

namespace vemocmd {

class ProgressBar {
 public:
  // `terminal`: standard error is a terminal, so the line is redrawn in place.
  ProgressBar(std::int64_t total, bool terminal);
  // Stops the drawing task; an unfinished bar on a terminal gets its line ended.
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Start();
  void Add(std::int64_t bytes) { done_.fetch_add(bytes, std::memory_order_relaxed); }
  // Stops the drawing task and draws the last line at the full total.
  void Finish();
  // One round of the drawing task (public for tests).
  void Redraw();

  // "1.50 MiB / 4.00 MiB [=====>-----] 37.50% 1.20 MiB/s" with a 40-wide bar.
  // With a limit, at most that many columns: the bar narrows first, then the
  // speed, the amounts and the bar are left out in turn; the percentage
  // stays, cut to the limit (nothing at 0).
  static std::string Render(std::int64_t done, std::int64_t total, std::chrono::nanoseconds elapsed,
                            std::optional<std::size_t> limit = std::nullopt);

 private:
  void Stop();
  void Draw(std::int64_t done, bool last);

  const std::int64_t total_;
  const bool terminal_;
  std::atomic<std::int64_t> done_{0};
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point last_line_;
  std::int64_t last_drawn_ = -1;
  bool drawn_ = false;
  bool finished_ = false;
  base::LineRedraw redraw_;

  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread task_;
};

}  // namespace vemocmd
