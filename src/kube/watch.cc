#include "kube/watch.h"

namespace kube {
namespace {

// The length of the JSON object at the start of text (after blanks), or 0
// when it is not complete yet.
size_t CompleteObject(std::string_view text, size_t start) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = start; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1 - start;
    }
  }
  return 0;
}

}  // namespace

bool WatchDecoder::Write(std::string_view chunk) {
  if (error_) return false;
  pending_.append(chunk);
  size_t at = 0;
  while (true) {
    at = pending_.find_first_not_of(" \t\r\n", at);
    if (at == std::string::npos) {
      pending_.clear();
      return true;
    }
    if (pending_[at] != '{') {
      error_ = base::Error(base::ErrorKind::kParse, "watch stream: an event is not a JSON object");
      return false;
    }
    size_t length = CompleteObject(pending_, at);
    if (length == 0) break;
    auto doc = base::ParseOrderedJson(std::string_view(pending_).substr(at, length),
                               base::JsonNumbers::kAsWritten);
    at += length;
    if (!doc) {
      error_ = doc.error();
      return false;
    }
    WatchEvent event;
    auto type = doc->find("type");
    if (type != doc->end() && type->is_string()) event.Type = type->get<std::string>();
    auto object = doc->find("object");
    if (object != doc->end()) event.Object = std::move(*object);
    if (!handler_(event)) return false;
  }
  pending_.erase(0, at);
  return true;
}

WatchStream::WatchStream(std::unique_ptr<base::HttpStream> body, Context context)
    : body_(std::move(body)),
      context_(std::move(context)),
      decoder_([this](const WatchEvent& event) {
        ready_.push_back(event);
        return true;
      }) {}

base::Result<std::optional<WatchEvent>> WatchStream::Next() {
  while (ready_.empty()) {
    if (!body_) return std::nullopt;
    if (auto r = context_.Err(); !r) return base::Fail(r.error());
    chunk_.resize(64 * 1024);
    base::Result<std::size_t> n = body_->Read(chunk_);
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
