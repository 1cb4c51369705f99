/*
 * Runs Retry under a fake clock and compares the recorded sleeps with the waits each policy asks
 * for. Attempts that take time advance that same clock, so their duration counts too. The scoped
 * clock has to be in place before Retry is called, and each case makes a new one so that sleeps
 * don't add up across cases.
 */
#include "base/retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "base/random.h"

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
  // No sleep follows the last attempt, so a limit of 3 gives two. Waiting first adds one before
  // attempt 0, hence three sleeps for success at attempt 2. The capped back-off doubles 1, 2, 4
  // and then takes 5 instead of 8.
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
    // The wait-first case has limit 0, which sets no bound, so the count is compared only for runs
    // that gave up.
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
      // Retry reads this clock, so a 1 s attempt leaves only 1 s to sleep until the next 2 s tick.
      clock.Advance(c.attempt_takes);
      return Step::kRetry;
    });
    EXPECT_FALSE(done) << c.name;
    EXPECT_EQ(calls, c.want_calls) << c.name;
    EXPECT_EQ(clock.sleeps(), c.want_sleeps) << c.name;
  }
}

TEST(RetryTest, RandomizedBackOffWithADeadline) {
  // 0.5 s growing by 1.5, each wait within half and one and a half times its
  // interval, counted from the start of the attempt before it, cut at 30 s.
  const RetryPolicy policy{.interval = std::chrono::milliseconds(500),
                           .backoff = 1.5,
                           .max_interval = seconds(60),
                           .time_limit = seconds(30),
                           .randomization = 0.5,
                           .from_attempt_start = true,
                           .stop_at_time_limit = true};
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    FakeClock clock;
    ScopedClock scoped(clock);
    FakeRandom random(seed);
    ScopedRandom scoped_random(random);
    const auto start = clock.Steady();
    int calls = 0;
    const bool done = Retry(policy, [&](int) {
      ++calls;
      clock.Advance(std::chrono::milliseconds(100));
      return Step::kRetry;
    });
    EXPECT_FALSE(done);
    EXPECT_EQ(clock.Steady() - start, seconds(30)) << seed;
    const std::vector<Duration> sleeps = clock.sleeps();
    // Each attempt is followed by a sleep, the last one cut at the deadline. The sizes must agree
    // before the loop compares single waits.
    ASSERT_EQ(sleeps.size(), static_cast<size_t>(calls)) << seed;
    // The last sleep is left out because the deadline may cut it below half its interval.
    for (size_t i = 0; i + 1 < sleeps.size(); ++i) {
      const Duration interval = policy.WaitBefore(static_cast<int>(i) + 1);
      // The interval counts from the start of the attempt, so its 100 ms are added back: for a 500
      // ms interval the sum lies between 250 and 750 ms.
      const Duration waited = sleeps[i] + std::chrono::milliseconds(100);
      EXPECT_GE(waited, interval / 2) << seed << " wait " << i;
      EXPECT_LE(waited, interval * 3 / 2) << seed << " wait " << i;
    }
    // With the longest waits seven end near 24.1 s and the eighth would pass 30 s, which makes 8
    // attempts. With the shortest, ten end near 28.3 s, which makes 11.
    EXPECT_GE(calls, 8) << seed;
    EXPECT_LE(calls, 11) << seed;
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
