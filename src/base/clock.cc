#include "base/clock.h"

#include <thread>

namespace base {
namespace {

class RealClock : public Clock {
 public:
  SystemTime Now() override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point Steady() override {
    return std::chrono::steady_clock::now();
  }
  void Sleep(Duration d) override { std::this_thread::sleep_for(d); }
};

Clock*& Current() {
  static Clock* current = &SystemClock();
  return current;
}

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

Clock& CurrentClock() { return *Current(); }

FakeClock::FakeClock(SystemTime start) : now_(start) {}

SystemTime FakeClock::Now() {
  std::lock_guard lock(mu_);
  return now_;
}

std::chrono::steady_clock::time_point FakeClock::Steady() {
  std::lock_guard lock(mu_);
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(elapsed_));
}

void FakeClock::Sleep(Duration d) {
  std::lock_guard lock(mu_);
  sleeps_.push_back(d);
  now_ += std::chrono::duration_cast<SystemTime::duration>(d);
  elapsed_ += d;
}

void FakeClock::Advance(Duration d) {
  std::lock_guard lock(mu_);
  now_ += std::chrono::duration_cast<SystemTime::duration>(d);
  elapsed_ += d;
}

std::vector<Duration> FakeClock::sleeps() const {
  std::lock_guard lock(mu_);
  return sleeps_;
}

ScopedClock::ScopedClock(Clock& clock) : previous_(Current()) { Current() = &clock; }
ScopedClock::~ScopedClock() { Current() = previous_; }

}  // namespace base
