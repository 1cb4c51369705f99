// Watch streams: the server sends one JSON event after another
// ({"type":"ADDED","object":{...}}); a WatchDecoder cuts the streamed bytes
// into events and hands each to a callback. A decoder belongs to one stream
// and one thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "kube/codec.h"
#include "kube/request.h"

namespace kube {

inline constexpr char kWatchAdded[] = "ADDED";
inline constexpr char kWatchModified[] = "MODIFIED";
inline constexpr char kWatchDeleted[] = "DELETED";
inline constexpr char kWatchBookmark[] = "BOOKMARK";
inline constexpr char kWatchError[] = "ERROR";  // the object is a Status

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
  std::string pending_;
  std::optional<base::Error> error_;
};

}  // namespace kube
