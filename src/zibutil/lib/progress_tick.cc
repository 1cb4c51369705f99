/*
 * Measures on the steady clock whether the interval has passed since the last line was taken.
 */
#include "zibutil/lib/progress_tick.h"

namespace zibutil {

void ProgressTick::restart() { last_ = base::CurrentClock().Steady(); }

bool ProgressTick::take() {
  const auto now = base::CurrentClock().Steady();
  if (now - last_ < batchLineInterval) return false;
  last_ = now;
  return true;
}

}  // namespace zibutil
