// The upload speed limit: a token bucket where one token stands for 1024
// bytes, and a reader that lets a body through only as fast as the bucket
// refills. Waiting goes through the clock seam.
//
// A ZibLimiter is safe to share between threads (every upload of a client
// draws from the same bucket); a LimitSpeedReader belongs to one request.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "base/byte_stream.h"
#include "base/clock.h"

namespace zib {

class ZibLimiter {
 public:
  // Refills rate tokens per second up to rate tokens, starting empty.
  explicit ZibLimiter(std::int64_t rate);

  std::int64_t Burst() const { return burst_; }
  // Takes n tokens, going into debt if need be, and returns how long until
  // they are due; refused (nullopt) when n exceeds the bucket's size.
  std::optional<base::Duration> ReserveN(std::int64_t n);

 private:
  std::mutex mu_;
  const double rate_;
  const std::int64_t burst_;
  double tokens_ = 0;
  std::chrono::steady_clock::time_point last_;
};

// A limiter of uploadSpeed KiB per second; it never fails.
base::Result<std::shared_ptr<ZibLimiter>> GetZibLimiter(std::int64_t uploadSpeed);

// Reads its source as fast as the limiter allows, piece by piece.
class LimitSpeedReader : public base::ByteSource {
 public:
  LimitSpeedReader(base::ByteSource& reader, std::shared_ptr<ZibLimiter> zibLimiter)
      : reader_(reader), zibLimiter_(std::move(zibLimiter)) {}

  // Fills buffer whole, unless the source ends or fails first: bytes read
  // before a failure are returned, and the failure on the next call.
  base::Result<std::size_t> Read(std::span<char> buffer) override;
  std::optional<std::int64_t> Remaining() const override { return reader_.Remaining(); }

 private:
  base::ByteSource& reader_;
  std::shared_ptr<ZibLimiter> zibLimiter_;
  std::optional<base::Error> pending_;
};

}  // namespace zib
