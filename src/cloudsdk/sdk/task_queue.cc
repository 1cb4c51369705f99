#include "cloudsdk/sdk/task_queue.h"

#include <algorithm>
#include <utility>

namespace cloudsdk::sdk {

bool TaskQueue::Put(Task task) {
  std::unique_lock lock(mu_);
  // A capacity of 0 still passes one task at a time to a waiting worker.
  changed_.wait(lock, [&] { return closed_ || tasks_.size() < std::max<size_t>(capacity_, 1); });
  if (closed_) return false;
  tasks_.push_back(std::move(task));
  changed_.notify_all();
  return true;
}

std::optional<Task> TaskQueue::Take() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return closed_ || !tasks_.empty(); });
  if (closed_) return std::nullopt;
  Task task = std::move(tasks_.front());
  tasks_.pop_front();
  changed_.notify_all();
  return task;
}

void TaskQueue::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  changed_.notify_all();
}

}  // namespace cloudsdk::sdk
