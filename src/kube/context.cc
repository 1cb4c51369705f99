/*
 * Keeps contexts as a chain of shared states in which a child points to its parent and keeps it
 * alive. Deriving a context adds a state, and Cancel marks only its own; Deadline and Err walk up
 * to the root on each call, which is how a parent's cancellation or earlier deadline reaches its
 * children.
 */
#include "kube/context.h"

#include <atomic>

namespace kube {

struct Context::State {
  std::shared_ptr<const State> parent;
  std::optional<TimePoint> deadline;
  bool cancellable = false;
  // Changes after the state is built: mutable because states are held as const, atomic because
  // Cancel and Err may run on different threads.
  mutable std::atomic<bool> cancelled{false};
};

Context Background() { return Context(std::make_shared<const Context::State>()); }

Context Context::WithCancel() const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  child->cancellable = true;
  return Context(std::move(child));
}

Context Context::WithDeadline(TimePoint deadline) const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  child->deadline = deadline;
  child->cancellable = true;
  return Context(std::move(child));
}

Context Context::WithTimeout(base::Duration limit) const {
  return WithDeadline(base::CurrentClock().Steady() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit));
}

void Context::Cancel() const {
  if (state_->cancellable) state_->cancelled = true;
}

std::optional<Context::TimePoint> Context::Deadline() const {
  std::optional<TimePoint> earliest;
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->deadline && (!earliest || *s->deadline < *earliest)) earliest = s->deadline;
  }
  return earliest;
}

base::Result<void> Context::Err() const {
  // The whole chain is searched for a cancellation before the deadline is read, so a context both
  // cancelled and late reports kCancelled.
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->cancelled) return base::Fail(base::ErrorKind::kCancelled, "context canceled");
  }
  if (auto deadline = Deadline(); deadline && base::CurrentClock().Steady() >= *deadline) {
    return base::Fail(base::ErrorKind::kTimeout, "context deadline exceeded");
  }
  return {};
}

}  // namespace kube
