// The pace of the progress lines of rm, set-acl, set-meta and restore in a
// file or a pipe, where every line stays: a line is due once a second has
// passed since the last one, or since the run began. Time is read on the
// clock seam, as cp's monitor reads it for its own tick.
//
// Not synchronised: its owner restarts it before the run's tasks start, and
// they take it under the output lock (batch.h).
#pragma once

#include <chrono>

#include "base/clock.h"

namespace zibutil {

// The least time between two progress lines of these commands outside a terminal.
inline constexpr base::Duration batchLineInterval = std::chrono::seconds(1);

class ProgressTick {
 public:
  // The first interval begins now.
  void restart();
  // Whether the interval has passed; when it has, the next one begins now.
  bool take();

 private:
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace zibutil
