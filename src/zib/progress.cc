/*
 * Passes bytes from a source to its reader while copying them to a writer and reporting a running
 * count. Each successful read updates the count, then the writer, the listener and the tracker, in
 * that order. Events are delivered synchronously, on the thread that reads.
 */
#include "zib/progress.h"

namespace zib {

ProgressEvent newProgressEvent(ProgressEventType eventType, std::int64_t consumed,
                               std::int64_t total, std::int64_t rwBytes) {
  // The struct's order differs from the parameters': the type comes last.
  return {consumed, total, rwBytes, eventType};
}

void publishProgress(ProgressListener* listener, const ProgressEvent& event) {
  if (listener != nullptr) listener->ProgressChanged(event);
}

teeReader::teeReader(base::ByteSource& reader, base::ByteSink* writer, std::int64_t totalBytes,
                     ProgressListener* listener, readerTracker* tracker)
    : reader_(reader),
      writer_(writer),
      listener_(listener),
      totalBytes_(totalBytes),
      tracker_(tracker) {}

// Relies on owned_ being declared before reader_, so that it is set when reader_ binds to it; the
// source must not be null.
teeReader::teeReader(std::unique_ptr<base::ByteSource> reader, base::ByteSink* writer,
                     std::int64_t totalBytes, ProgressListener* listener, readerTracker* tracker)
    : owned_(std::move(reader)),
      reader_(*owned_),
      writer_(writer),
      listener_(listener),
      totalBytes_(totalBytes),
      tracker_(tracker) {}

base::Result<std::size_t> teeReader::Read(std::span<char> buffer) {
  base::Result<std::size_t> n = reader_.Read(buffer);
  if (!n) {
    publishProgress(listener_,
                    newProgressEvent(TransferFailedEvent, consumedBytes_, totalBytes_, 0));
    return n;
  }
  // A read of 0 bytes publishes nothing and is returned as it is.
  if (*n > 0) {
    consumedBytes_ += static_cast<std::int64_t>(*n);
    if (writer_ != nullptr) {
      if (base::Result<void> written = writer_->Write(std::string_view(buffer.data(), *n));
          !written) {
        return base::Fail(written.error());
      }
    }
    // Reads of 4 and then 6 bytes report counts 4 and 10, with steps 4 and 6.
    publishProgress(listener_, newProgressEvent(TransferDataEvent, consumedBytes_, totalBytes_,
                                                static_cast<std::int64_t>(*n)));
    if (tracker_ != nullptr) tracker_->completedBytes = consumedBytes_;
  }
  return n;
}

std::unique_ptr<teeReader> TeeReader(base::ByteSource& reader, base::ByteSink* writer,
                                     std::int64_t totalBytes, ProgressListener* listener,
                                     readerTracker* tracker) {
  return std::make_unique<teeReader>(reader, writer, totalBytes, listener, tracker);
}

}  // namespace zib
