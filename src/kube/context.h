// The context of a request: whether its caller still wants it, and by when.
//
//   kube::Context ctx = kube::Background().WithTimeout(10s);
//   auto pod = client.Get(ctx, "p", {});   // kTimeout once 10 s have passed
//   ctx.Cancel();                          // later requests end with kCancelled
//
// A context is cancelled by its own Cancel or by its parent's; its deadline is
// the earlier of its own and its parent's, read on base::CurrentClock().
// Background() is never cancelled and has no deadline. The REST layer looks
// at the context before it waits for the rate limiter, before it sends, when
// the reply is in and between the chunks of a streamed reply; the deadline
// also limits the exchange itself. Contexts are cheap handles that may be
// copied and cancelled from any thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/error.h"

namespace kube {

class Context {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // A child cancelled by its own Cancel or with this context.
  Context WithCancel() const;
  Context WithDeadline(TimePoint deadline) const;
  Context WithTimeout(base::Duration limit) const;

  // Cancels this context and its children; no effect on Background().
  void Cancel() const;
  // The earliest deadline of the chain; none for Background().
  std::optional<TimePoint> Deadline() const;
  // kCancelled "context canceled" once cancelled, kTimeout "context deadline
  // exceeded" once the deadline has passed, else success.
  base::Result<void> Err() const;

 private:
  friend Context Background();
  struct State;
  explicit Context(std::shared_ptr<const State> state) : state_(std::move(state)) {}

  std::shared_ptr<const State> state_;
};

Context Background();

}  // namespace kube
