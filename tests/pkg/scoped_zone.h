// Sets the process's TZ for the guard's lifetime, so that the system clock's
// local zone is a known one (tests only; not for threads that read the zone).
#pragma once

#include <stdlib.h>
#include <time.h>

#include <string>

namespace pkgtest {

class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace pkgtest
