#include "vemocmd/local_run_steps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/console.h"

namespace vemocmd {
namespace {

// A clock whose sleeps return at once; the step it holds ends during sleep
// number `ends_at`, so that the step's length is counted in the clock's ticks.
class HoldingClock : public base::FakeClock {
 public:
  explicit HoldingClock(size_t ends_at) : ends_at_(ends_at) {}
  void Sleep(base::Duration d) override {
    base::FakeClock::Sleep(d);
    if (sleeps().size() == ends_at_) end_.set_value();
  }
  void WaitForTheEnd() { ended_.wait(); }

 private:
  size_t ends_at_;
  std::promise<void> end_;
  std::shared_future<void> ended_ = end_.get_future().share();
};

TEST(BackgroundStepTest, ADotEachHalfSecondWhileTheStepRunsThenTheEnd) {
  const struct {
    const char* name;
    size_t ends_at;
    std::optional<std::string> error;
  } cases[] = {
      {"done at the first look", 1, std::nullopt},
      {"done after three dots", 4, std::nullopt},
      {"failed after two dots", 3, "Error response from daemon: pull access denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HoldingClock clock(c.ends_at);
    base::ScopedClock use_clock(clock);
    base::MemoryConsole console;
    base::ScopedConsole use_console(console);
    BackgroundStep step([&]() -> base::Result<void> {
      clock.WaitForTheEnd();
      if (c.error) return base::Fail(base::ErrorKind::kUnknown, *c.error);
      return {};
    });
    base::Result<void> done = step.Wait();

    EXPECT_EQ(done ? std::nullopt : std::optional(done.error().message()), c.error);
    const std::vector<base::Duration> sleeps = clock.sleeps();
    // The step may still be closing when the sleep it ended in returns:
    // one more look then finds it done.
    ASSERT_GE(sleeps.size(), c.ends_at);
    for (base::Duration slept : sleeps) EXPECT_EQ(slept, std::chrono::milliseconds(500));
    EXPECT_EQ(console.out_text(), std::string(sleeps.size() - 1, '.') + "!\n");
  }
}

}  // namespace
}  // namespace vemocmd
