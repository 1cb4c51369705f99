// Progress events of a transfer and the tee reader that produces them: it
// sits between a body source and its consumer, feeds every byte to a writer
// (the CRC-64 digest) and reports the running count to a listener.
//
// A teeReader belongs to one request and one thread at a time. A
// ProgressListener may be called from several threads at once (the part
// workers of a transfer share one) and must accept concurrent calls.
#pragma once

#include <cstdint>
#include <memory>

#include "base/byte_stream.h"

namespace zib {

using ProgressEventType = int;
inline constexpr ProgressEventType TransferStartedEvent = 1;
inline constexpr ProgressEventType TransferDataEvent = 2;
inline constexpr ProgressEventType TransferCompletedEvent = 3;
inline constexpr ProgressEventType TransferFailedEvent = 4;
// A resumed transfer begins to read back the parts done before, which it
// takes up only when they are as they were; its data events then count the
// bytes found so, with no step, until the transfer starts.
inline constexpr ProgressEventType TransferReadBackEvent = 5;

struct ProgressEvent {
  std::int64_t ConsumedBytes = 0;
  std::int64_t TotalBytes = 0;  // 0 when undetermined
  std::int64_t RwBytes = 0;     // bytes of this step, in data events
  ProgressEventType EventType = 0;
};

class ProgressListener {
 public:
  virtual ~ProgressListener() = default;
  // Each call gets an event of its own, which the listener may keep.
  virtual void ProgressChanged(const ProgressEvent& event) = 0;
};

ProgressEvent newProgressEvent(ProgressEventType eventType, std::int64_t consumed,
                               std::int64_t total, std::int64_t rwBytes);
// Calls the listener when there is one.
void publishProgress(ProgressListener* listener, const ProgressEvent& event);

// The number of body bytes read so far, kept by the tee reader of a request.
struct readerTracker {
  std::int64_t completedBytes = 0;
};

class teeReader : public base::ByteSource {
 public:
  // The source, writer, listener and tracker are not owned and may be absent
  // (but for the source).
  teeReader(base::ByteSource& reader, base::ByteSink* writer, std::int64_t totalBytes,
            ProgressListener* listener, readerTracker* tracker);
  // Owns its source, as over a response body.
  teeReader(std::unique_ptr<base::ByteSource> reader, base::ByteSink* writer,
            std::int64_t totalBytes, ProgressListener* listener, readerTracker* tracker);

  // A failed read publishes a failed event with the count before it; bytes
  // read go to the writer first, then to the listener and the tracker.
  base::Result<std::size_t> Read(std::span<char> buffer) override;
  std::optional<std::int64_t> Remaining() const override { return reader_.Remaining(); }

 private:
  std::unique_ptr<base::ByteSource> owned_;
  base::ByteSource& reader_;
  base::ByteSink* writer_;
  ProgressListener* listener_;
  std::int64_t consumedBytes_ = 0;
  std::int64_t totalBytes_;
  readerTracker* tracker_;
};

std::unique_ptr<teeReader> TeeReader(base::ByteSource& reader, base::ByteSink* writer,
                                     std::int64_t totalBytes, ProgressListener* listener,
                                     readerTracker* tracker);

}  // namespace zib
