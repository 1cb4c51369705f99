// zibutil whose wall clock stands still at the second ZIBUTIL_TEST_TIME
// names (seconds since the epoch), in UTC, so that runs a test starts apart
// read one time. Waits and intervals keep the system's clock.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/exit.h"
#include "cmd/zibutil/app/command_line.h"

namespace {

class FixedTimeClock : public base::Clock {
 public:
  explicit FixedTimeClock(base::SystemTime now) : now_(now) {}
  base::SystemTime Now() override { return now_; }
  std::chrono::steady_clock::time_point Steady() override { return base::SystemClock().Steady(); }
  void Sleep(base::Duration d) override { base::SystemClock().Sleep(d); }
  base::Zone LocalZone(base::SystemTime) override { return {"UTC", std::chrono::seconds(0)}; }

 private:
  base::SystemTime now_;
};

}  // namespace

int main(int argc, char** argv) {
  base::HoldClosedStandardOutput();
  const char* seconds = std::getenv("ZIBUTIL_TEST_TIME");
  if (seconds == nullptr) {
    std::fputs("ZIBUTIL_TEST_TIME is not set\n", stderr);
    return 2;
  }
  // Never destroyed: threads of the run may read it until the process ends.
  static auto* clock =
      new FixedTimeClock(base::SystemTime(std::chrono::seconds(std::atoll(seconds))));
  base::ScopedClock fixed(*clock);
  base::Exit(app::RunZibutil(std::vector<std::string>(argv + 1, argv + argc)));
}
