// The math and unwinder functions the executable defines itself, loading
// their libraries on first call.
#define UNW_LOCAL_ONLY
#include <fenv.h>
#include <gtest/gtest.h>
#include <libunwind.h>
#include <math.h>

#include <cstdint>
#include <vector>

namespace {

TEST(LazyLibrariesTest, MathFunctionsAnswerAsTheLibraryDoes) {
  // volatile keeps the compiler from working the answers out itself.
  volatile double x = 7.5, y = 2.0, thousand = 1000.0;
  EXPECT_EQ(fmod(x, y), 1.5);
  EXPECT_EQ(log10(thousand), 3.0);
  const int before = fegetround();
  ASSERT_EQ(fesetround(FE_DOWNWARD), 0);
  EXPECT_EQ(fegetround(), FE_DOWNWARD);
  ASSERT_EQ(fesetround(before), 0);
  EXPECT_EQ(fegetround(), before);
}

// Instruction addresses of the frames from the caller of unw_getcontext up.
[[gnu::noinline]] std::vector<std::uintptr_t> Frames() {
  unw_context_t context;
  unw_cursor_t cursor;
  std::vector<std::uintptr_t> frames;
  if (unw_getcontext(&context) != 0 || unw_init_local(&cursor, &context) != 0) return frames;
  do {
    unw_word_t ip = 0;
    if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0) break;
    frames.push_back(ip);
  } while (frames.size() < 8 && unw_step(&cursor) > 0);
  return frames;
}

[[gnu::noinline]] std::vector<std::uintptr_t> Outer() {
  auto frames = Frames();
  asm volatile("");  // not a tail call: Outer keeps a frame of its own
  return frames;
}

bool Within(std::uintptr_t ip, auto* function) {
  const auto start = reinterpret_cast<std::uintptr_t>(function);
  return ip > start && ip < start + 4096;
}

// The context is the caller's, so the walk starts in Frames and goes on
// into Outer.
TEST(LazyLibrariesTest, StackWalkStartsInTheCallerOfGetcontext) {
  const std::vector<std::uintptr_t> frames = Outer();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_TRUE(Within(frames[0], &Frames));
  EXPECT_TRUE(Within(frames[1], &Outer));
}

}  // namespace
