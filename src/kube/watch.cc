/*
 * Cuts a streamed watch body into JSON events and queues them for one-at-a-time reading. Next
 * reads a chunk and passes it to Write, whose handler pushes each parsed event onto ready_; Next
 * then pops from the front and reads again once the queue is empty. Bytes of an unfinished event
 * stay in pending_ between calls, with scanned_ and nesting_ remembering how far it has been
 * followed.
 */
#include "kube/watch.h"

namespace kube {

bool WatchDecoder::Write(std::string_view chunk) {
  if (error_) return false;
  pending_.append(chunk);
  std::size_t done = 0;  // bytes of pending_ handed out or skipped
  while (true) {
    if (!start_) {
      const std::size_t at = pending_.find_first_not_of(" \t\r\n", done);
      if (at == std::string::npos) {
        pending_.clear();
        return true;
      }
      if (pending_[at] != '{') {
        error_ =
            base::Error(base::ErrorKind::kParse, "watch stream: an event is not a JSON object");
        return false;
      }
      start_ = at;
      scanned_ = at;
      nesting_ = {};
    }
    bool complete = false;
    while (scanned_ < pending_.size() && !complete) {
      nesting_.Take(pending_[scanned_++]);
      complete = nesting_.depth() == 0 && !nesting_.in_string();
    }
    if (!complete) break;
    const std::size_t begin = *start_;
    start_.reset();
    done = scanned_;
    auto doc = base::ParseOrderedJson(std::string_view(pending_).substr(begin, done - begin),
                                      base::JsonNumbers::kAsWritten);
    if (!doc) {
      error_ = doc.error();
      return false;
    }
    WatchEvent event;
    auto type = doc->find("type");
    if (type != doc->end() && type->is_string()) event.Type = type->get<std::string>();
    auto object = doc->find("object");
    if (object != doc->end()) event.Object = std::move(*object);
    // Stopping by the handler leaves error_ unset, which tells it apart from a failure.
    if (!handler_(event)) return false;
  }
  // Only the event being read stays.
  pending_.erase(0, *start_);
  // Offsets move with the erased prefix: start 70 and scanned 100 become 0 and 30.
  scanned_ -= *start_;
  start_ = 0;
  if (scanned_ > kMaxWatchEvent) {
    error_ =
        base::Error(base::ErrorKind::kParse, "watch stream: an event is larger than " +
                                                 std::to_string(kMaxWatchEvent >> 20) + " MiB");
    return false;
  }
  return true;
}

WatchStream::WatchStream(std::unique_ptr<base::HttpStream> body, Context context)
    : body_(std::move(body)),
      context_(std::move(context)),
      decoder_([this](const WatchEvent& event) {
        // The handler returns true each time, so a false Write in Next means error_ holds a value.
        ready_.push_back(event);
        return true;
      }) {}

base::Result<std::optional<WatchEvent>> WatchStream::Next() {
  while (ready_.empty()) {
    if (!body_) return std::nullopt;
    if (auto r = context_.Err(); !r) return base::Fail(r.error());
    chunk_.resize(64 * 1024);
    base::Result<std::size_t> n = body_->Read(chunk_);
    // Read may block, so the context is asked again; its error wins over the read's.
    if (auto r = context_.Err(); !r) return base::Fail(r.error());
    if (!n) return base::Fail(n.error());
    if (*n == 0) {
      Stop();
      break;
    }
    if (!decoder_.Write(std::string_view(chunk_.data(), *n))) return base::Fail(*decoder_.error());
  }
  if (ready_.empty()) return std::nullopt;
  WatchEvent event = std::move(ready_.front());
  ready_.pop_front();
  return event;
}

void WatchStream::Stop() {
  if (body_) body_->Close();
  body_.reset();
}

}  // namespace kube
