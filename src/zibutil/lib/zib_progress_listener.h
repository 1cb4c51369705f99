// The progress listener of one cp transfer, which feeds the run's monitor
// and its progress lines. A listener may be called from the transfer's part
// workers at once; it keeps its counts under its own lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "zib/progress.h"
#include "zibutil/lib/copy_run_state.h"

namespace zibutil {

// Adds a file's bytes to the monitor as they are sent, and the file's whole
// size once its transfer completes. For a single request the data events
// carry the bytes sent so far; a multipart transfer mixes the events of its
// part requests (the bytes of this step), its own (the bytes of all parts
// done, with no step) and those of its completion request. A resumed one
// reads back the parts it keeps first, and its progress line is wanted then.
class ZibProgressListener : public zib::ProgressListener {
 public:
  ZibProgressListener(CopyRunState& run, std::int64_t fileSize, bool multipart)
      : run_(run), fileSize_(fileSize), multipart_(multipart) {}
  void ProgressChanged(const zib::ProgressEvent& event) override;

 private:
  CopyRunState& run_;
  const std::int64_t fileSize_;
  const bool multipart_;
  std::mutex mu_;
  std::int64_t lastSize = 0;
  std::int64_t currSize = 0;
  std::int64_t committed_ = 0;  // multipart: bytes of the parts done
  std::int64_t inFlight_ = 0;   // multipart: bytes sent of parts not yet done
};

}  // namespace zibutil
