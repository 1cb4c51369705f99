/*
 * Checks that each printer writes one tagged line to standard output and nothing to standard
 * error, with colour codes around the tag word only when colour is on. A second test prints from
 * four threads at once and requires whole lines.
 */
#include "vemocmd/console/output.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

#include "base/console.h"

namespace console {
namespace {

TEST(OutputTest, TaggedLines) {
  struct Case {
    void (*print)(std::string_view);
    bool colour;
    const char* line;
  };
  for (const Case& c : std::vector<Case>{
           {Info, false, "[OK] 50% done\n"},
           {Debug, false, "[DEBUG] 50% done\n"},
           {WARN, false, "[WARN] 50% done\n"},
           {Failed, false, "[FAILED] 50% done\n"},
           {Info, true, "[\x1b[92mOK\x1b[0m] 50% done\n"},
           {Debug, true, "[\x1b[94mDEBUG\x1b[0m] 50% done\n"},
           {WARN, true, "[\x1b[91mWARN\x1b[0m] 50% done\n"},
           {Failed, true, "[\x1b[91mFAILED\x1b[0m] 50% done\n"},
       }) {
    base::MemoryConsole console;
    base::ScopedConsole use(console);
    base::ScopedColor colour(c.colour);
    // The percent sign would show if the message were used as a format string.
    c.print("50% done");
    EXPECT_EQ(console.out_text(), c.line);
    EXPECT_EQ(console.err_text(), "");
  }
}

TEST(OutputTest, LinesFromSeveralThreadsStayWhole) {
  base::MemoryConsole console;
  base::ScopedConsole use(console);
  base::ScopedColor colour(false);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) (t % 2 ? Info : Debug)("thread " + std::to_string(t));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::istringstream lines(console.out_text());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_TRUE(line.starts_with("[OK] thread ") || line.starts_with("[DEBUG] thread ")) << line;
    // "[OK] thread 1" has 5 + 8 = 13 characters and "[DEBUG] thread 0" has 8 + 8 = 16. The prefix
    // alone would not reveal two messages run together on one line.
    EXPECT_EQ(line.size(), line.starts_with("[OK]") ? 13u : 16u) << line;
  }
  EXPECT_EQ(count, 800);
}

}  // namespace
}  // namespace console
