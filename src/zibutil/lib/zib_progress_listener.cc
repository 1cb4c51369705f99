#include "zibutil/lib/zib_progress_listener.h"

#include <algorithm>

namespace zibutil {

void ZibProgressListener::ProgressChanged(const zib::ProgressEvent& event) {
  if (event.EventType == zib::TransferReadBackEvent) {
    // A read-back of many parts may take a while before any byte is sent.
    run_.wantProgressLine();
    return;
  }
  if (event.EventType != zib::TransferDataEvent) return;
  {
    std::lock_guard lock(mu_);
    lastSize = currSize;
    if (!multipart_) {
      currSize = event.ConsumedBytes;
    } else {
      if (event.RwBytes == 0) {
        // The transfer's own event: its parts done so far; a lower count is a new attempt.
        const std::int64_t done = event.ConsumedBytes - committed_;
        inFlight_ = done < 0 ? 0 : std::max<std::int64_t>(0, inFlight_ - done);
        committed_ = event.ConsumedBytes;
      } else {
        inFlight_ += event.RwBytes;
      }
      currSize = std::min(committed_ + inFlight_, fileSize_);
    }
    run_.monitor.updateTransferSize(currSize - lastSize);
  }
  run_.freshProgress();
}

}  // namespace zibutil
