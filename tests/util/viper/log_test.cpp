/*
 * Logs at six points and checks that only the kError lines reach standard output, with a time
 * stamp and their items joined by a blank, and that nothing goes to standard error.
 */
#include "util/viper/log.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/console.h"

namespace viper {
namespace {

TEST(LogTest, OnlyErrorLinesAndAboveReachStandardOutput) {
  // 1700000000 seconds after the Unix epoch is 2023-11-14 22:13:20 UTC, the stamp in the expected
  // lines.
  base::FakeClock clock(base::SystemTime(std::chrono::seconds(1700000000)));
  base::ScopedClock use_clock(clock);
  base::MemoryConsole console;
  base::ScopedConsole use_console(console);
  Log(LogLevel::kTrace, {"t"});
  Log(LogLevel::kDebug, {"d"});
  Log(LogLevel::kInfo, {"i"});
  Log(LogLevel::kWarn, {"w"});
  Log(LogLevel::kError, {"Couldn't discover absolute path"});
  Log(LogLevel::kError, {"two", "items"});
  EXPECT_EQ(console.out_text(),
            "ERROR 2023/11/14 22:13:20 Couldn't discover absolute path\n"
            "ERROR 2023/11/14 22:13:20 two items\n");
  EXPECT_EQ(console.err_text(), "");
}

}  // namespace
}  // namespace viper
