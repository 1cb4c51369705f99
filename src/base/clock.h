// Wall-clock time and sleeping behind one seam, so that polling and retry
// loops run instantly in tests. FakeClock is safe to use from several threads.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

namespace base {

using SystemTime = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SystemTime Now() = 0;
  // A monotonic reading for measuring intervals.
  virtual std::chrono::steady_clock::time_point Steady() = 0;
  virtual void Sleep(Duration d) = 0;
};

Clock& SystemClock();
// The clock in force: the system clock unless a ScopedClock replaced it.
Clock& CurrentClock();

// A clock that only moves when slept on or advanced; Sleep returns at once.
class FakeClock : public Clock {
 public:
  explicit FakeClock(SystemTime start = SystemTime(std::chrono::seconds(1700000000)));
  SystemTime Now() override;
  std::chrono::steady_clock::time_point Steady() override;
  void Sleep(Duration d) override;
  void Advance(Duration d);
  // Every duration passed to Sleep, in order.
  std::vector<Duration> sleeps() const;

 private:
  mutable std::mutex mu_;
  SystemTime now_;
  Duration elapsed_{0};
  std::vector<Duration> sleeps_;
};

// Replaces the current clock for the guard's lifetime (tests only).
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace base
