// Watch streams: the server sends one JSON event after another
// ({"type":"ADDED","object":{...}}); a WatchDecoder cuts the streamed bytes
// into events and hands each to a callback, and a WatchStream reads an open
// watch one event at a time. Each byte is looked at once however the stream
// is cut, and an event may not grow past kMaxWatchEvent. A decoder or a
// stream belongs to one thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/http_stream.h"
#include "base/json.h"
#include "kube/codec.h"
#include "kube/context.h"
#include "kube/request.h"

namespace kube {

inline constexpr char kWatchAdded[] = "ADDED";
inline constexpr char kWatchModified[] = "MODIFIED";
inline constexpr char kWatchDeleted[] = "DELETED";
inline constexpr char kWatchBookmark[] = "BOOKMARK";
inline constexpr char kWatchError[] = "ERROR";  // the object is a Status

// Far more than any object the API server stores.
inline constexpr std::size_t kMaxWatchEvent = 64 << 20;

struct WatchEvent {
  std::string Type;
  Json Object;
};

// Returns false to stop watching.
using WatchHandler = std::function<bool(const WatchEvent&)>;

class WatchDecoder : public StreamSink {
 public:
  explicit WatchDecoder(WatchHandler handler) : handler_(std::move(handler)) {}

  bool Write(std::string_view chunk) override;
  // The first event that could not be read; the stream stops there.
  const std::optional<base::Error>& error() const { return error_; }

 private:
  WatchHandler handler_;
  // Bytes not yet handed out; an event being read starts at start_, and
  // scanned_ bytes of it have been followed by nesting_.
  std::string pending_;
  std::optional<std::size_t> start_;
  std::size_t scanned_ = 0;
  base::JsonNesting nesting_;
  std::optional<base::Error> error_;
};

// An open watch (Request::OpenWatch), read event by event.
class WatchStream {
 public:
  WatchStream(std::unique_ptr<base::HttpStream> body, Context context);
  WatchStream(const WatchStream&) = delete;
  WatchStream& operator=(const WatchStream&) = delete;

  // The next event; nullopt once the server has ended the stream or Stop
  // was called. Fails when the context ends, the connection breaks or an
  // event cannot be read.
  base::Result<std::optional<WatchEvent>> Next();
  // Closes the connection.
  void Stop();

 private:
  std::unique_ptr<base::HttpStream> body_;
  Context context_;
  std::deque<WatchEvent> ready_;
  WatchDecoder decoder_;
  std::string chunk_;
};

}  // namespace kube
