#include "base/retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace base {
namespace {

using std::chrono::seconds;

TEST(RetryTest, WaitsAsThePolicySays) {
  struct Case {
    const char* name;
    RetryPolicy policy;
    int done_at;  // the attempt that says kDone; -1 for none
    bool want_done;
    std::vector<Duration> want_sleeps;
  };
  const std::vector<Case> cases = {
      {"first attempt succeeds", {seconds(2), 3}, 0, true, {}},
      {"limit runs out", {seconds(2), 3}, -1, false, {seconds(2), seconds(2)}},
      {"no wait between attempts", {Duration(0), 4}, -1, false, {}},
      {"wait first",
       {seconds(2), 0, 1.0, Duration(0), true},
       2,
       true,
       {seconds(2), seconds(2), seconds(2)}},
      {"back-off with a cap",
       {seconds(1), 5, 2.0, seconds(5)},
       -1,
       false,
       {seconds(1), seconds(2), seconds(4), seconds(5)}},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    ScopedClock scoped(clock);
    int calls = 0;
    const bool done = Retry(c.policy, [&](int attempt) {
      EXPECT_EQ(attempt, calls) << c.name;
      ++calls;
      return attempt == c.done_at ? Step::kDone : Step::kRetry;
    });
    EXPECT_EQ(done, c.want_done) << c.name;
    EXPECT_EQ(clock.sleeps(), c.want_sleeps) << c.name;
    if (!c.want_done) {
      EXPECT_EQ(calls, c.policy.limit) << c.name;
    }
  }
}

TEST(RetryTest, TickerAndTimeLimitCountTheAttemptsOwnTime) {
  struct Case {
    const char* name;
    RetryPolicy policy;
    Duration attempt_takes;
    int want_calls;
    std::vector<Duration> want_sleeps;
  };
  const std::vector<Case> cases = {
      // Ticks at 2 .. 10 s; the one at 12 s is past the limit.
      {"ticker to its time limit",
       {.interval = seconds(2), .ticker = true, .time_limit = seconds(10)},
       Duration(0),
       5,
       std::vector<Duration>(6, seconds(2))},
      {"an attempt's time shortens the next wait",
       {.interval = seconds(2), .limit = 3, .ticker = true},
       seconds(1),
       3,
       {seconds(2), seconds(1), seconds(1)}},
      // The tick at 4 s is taken at 5 s; the one at 6 s, taken at 8 s, is past the limit.
      {"a slow attempt takes the missed tick at once",
       {.interval = seconds(2), .ticker = true, .time_limit = seconds(5)},
       seconds(3),
       2,
       {seconds(2)}},
      {"time limit without a ticker",
       {.interval = seconds(2), .wait_first = true, .time_limit = seconds(5)},
       Duration(0),
       2,
       {seconds(2), seconds(2), seconds(2)}},
      {"wait after the last attempt",
       {.interval = seconds(2), .limit = 3, .wait_last = true},
       Duration(0),
       3,
       {seconds(2), seconds(2), seconds(2)}},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    ScopedClock scoped(clock);
    int calls = 0;
    const bool done = Retry(c.policy, [&](int) {
      ++calls;
      clock.Advance(c.attempt_takes);
      return Step::kRetry;
    });
    EXPECT_FALSE(done) << c.name;
    EXPECT_EQ(calls, c.want_calls) << c.name;
    EXPECT_EQ(clock.sleeps(), c.want_sleeps) << c.name;
  }
}

TEST(RetryTest, NoLimitKeepsGoingUntilDone) {
  FakeClock clock;
  ScopedClock scoped(clock);
  const bool done =
      Retry({seconds(2)}, [](int attempt) { return attempt == 999 ? Step::kDone : Step::kRetry; });
  EXPECT_TRUE(done);
  EXPECT_EQ(clock.sleeps().size(), 999u);
}

}  // namespace
}  // namespace base
