/*
 * Slows a body to the limiter's rate. LimitSpeedReader reads a piece, charges the shared
 * ZibLimiter for the bytes it got, and sleeps for the delay returned before reading on. The sleep
 * happens outside the limiter's lock, so one waiting request does not block another's reservation.
 */
#include "zib/limit_reader.h"

#include <fmt/format.h>

#include <algorithm>

namespace zib {
namespace {

constexpr std::int64_t kPerTokenBandwidthSize = 1024;

}  // namespace

ZibLimiter::ZibLimiter(std::int64_t rate)
    : rate_(static_cast<double>(rate)), burst_(rate), last_(base::CurrentClock().Steady()) {}

std::optional<base::Duration> ZibLimiter::ReserveN(std::int64_t n) {
  if (n > burst_) return std::nullopt;
  std::lock_guard lock(mu_);
  std::chrono::steady_clock::time_point now = base::CurrentClock().Steady();
  std::chrono::duration<double> elapsed = now - last_;
  last_ = now;
  // With a rate of 100 and an empty bucket, half a second adds 50 tokens; taking 80 leaves -30, a
  // wait of 0.3 s. A second caller taking 80 at once reaches -110 and waits 1.1 s.
  tokens_ = std::min(static_cast<double>(burst_), tokens_ + elapsed.count() * rate_);
  tokens_ -= static_cast<double>(n);
  if (tokens_ >= 0) return base::Duration(0);
  return std::chrono::duration_cast<base::Duration>(
      std::chrono::duration<double>(-tokens_ / rate_));
}

base::Result<std::shared_ptr<ZibLimiter>> GetZibLimiter(std::int64_t uploadSpeed) {
  return std::make_shared<ZibLimiter>(uploadSpeed);
}

base::Result<std::size_t> LimitSpeedReader::Read(std::span<char> buffer) {
  if (pending_) {
    base::Error error = std::move(*pending_);
    pending_.reset();
    return base::Fail(std::move(error));
  }
  const std::int64_t burst = zibLimiter_->Burst();
  // A piece costs at most a full bucket of tokens, which keeps it within what ReserveN grants.
  const std::size_t piece = static_cast<std::size_t>(burst * kPerTokenBandwidthSize);
  std::size_t done = 0;
  while (done < buffer.size()) {
    std::size_t start = done;
    std::size_t end = std::min(start + piece, buffer.size());
    base::Result<std::size_t> n = reader_.Read(buffer.subspan(start, end - start));
    if (!n) {
      if (done == 0) return base::Fail(n.error());
      pending_ = n.error();
      return done;
    }
    if (*n == 0) return done;
    done += *n;
    // Rounded up, so 1025 bytes cost two tokens and a single byte costs one.
    std::int64_t tokens =
        (static_cast<std::int64_t>(*n) + kPerTokenBandwidthSize - 1) / kPerTokenBandwidthSize;
    std::optional<base::Duration> delay = zibLimiter_->ReserveN(tokens);
    if (!delay) {
      return base::Fail(base::ErrorKind::kInvalidArgument,
                        fmt::format("LimitSpeedReader.Read() failure,ReserveN error,start:{},"
                                    "end:{},burst:{},perTokenBandwidthSize:{}",
                                    start, end, burst, kPerTokenBandwidthSize));
    }
    if (delay->count() > 0) base::CurrentClock().Sleep(*delay);
  }
  return done;
}

}  // namespace zib
