// The bounded queue of the client's asynchronous task pool. Safe to use from
// several threads: producers wait while it is full, consumers while it is
// empty, and Close wakes both for good.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace cloudsdk::sdk {

using Task = std::function<void()>;

class TaskQueue {
 public:
  explicit TaskQueue(size_t capacity) : capacity_(capacity) {}

  // Waits for room; false when the queue is closed (the task is not taken).
  bool Put(Task task);
  // Waits for a task; nullopt once the queue is closed.
  std::optional<Task> Take();
  void Close();

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;
  size_t capacity_;
  bool closed_ = false;
};

}  // namespace cloudsdk::sdk
