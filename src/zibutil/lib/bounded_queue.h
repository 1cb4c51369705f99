// A bounded first-in first-out queue shared by the tasks of a run. Push
// waits while the queue is full; Pop waits while it is empty. Close ends it
// for the readers once they have taken every item; Cancel ends it at once
// for writers and readers.
//
// Safe for any number of producers and consumers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace zibutil {

template <class T>
class Channel {
 public:
  explicit Channel(std::size_t capacity) : capacity_(capacity) {}
  // Waits while the queue is full; false when it was cancelled.
  bool Push(T item) {
    std::unique_lock lock(mu_);
    notFull_.wait(lock, [&] { return items_.size() < capacity_ || cancelled_; });
    if (cancelled_) return false;
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
    return true;
  }
  // Waits for an item; nullopt once closed and empty, or cancelled.
  std::optional<T> Pop() {
    std::unique_lock lock(mu_);
    notEmpty_.wait(lock, [&] { return !items_.empty() || closed_ || cancelled_; });
    if (cancelled_ || items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return item;
  }
  std::size_t Size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }
  void Close() { Set(closed_); }
  void Cancel() { Set(cancelled_); }

 private:
  void Set(bool& flag) {
    std::lock_guard lock(mu_);
    flag = true;
    notEmpty_.notify_all();
    notFull_.notify_all();
  }

  mutable std::mutex mu_;
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;
  std::deque<T> items_;
  std::size_t capacity_;
  bool closed_ = false;
  bool cancelled_ = false;
};

}  // namespace zibutil
