/*
 * Checks that FormatTime writes a time in the process's local zone, and that IsExistItem finds a
 * value only in a std::vector whose element type is the value's own.
 */
#include "pkg/dashboard/common/util.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace pkg::dashboard::common {
namespace {

// Sets TZ for the process's local zone and puts the old value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(FormatTimeTest, LocalZoneToTheSecond) {
  ScopedTimeZone shanghai("Asia/Shanghai");
  // 2022-04-07 01:40:11.999 UTC.
  const base::SystemTime t{std::chrono::milliseconds(1649295611999)};
  // The 999 ms are cut off, not rounded up to 09:40:12.
  EXPECT_EQ(FormatTime(t), "2022-04-07 09:40:11");
  // The guards nest: utc is destroyed first and puts Asia/Shanghai back, then shanghai restores
  // the value from outside the test.
  ScopedTimeZone utc("UTC");
  EXPECT_EQ(FormatTime(t), "2022-04-07 01:40:11");
  EXPECT_EQ(FormatTime(base::SystemTime{}), "1970-01-01 00:00:00");
}

TEST(IsExistItemTest, OnlyAVectorOfTheSameType) {
  const std::vector<std::string> texts = {"a", "b"};
  EXPECT_TRUE(IsExistItem(std::string("b"), texts));
  EXPECT_FALSE(IsExistItem(std::string("c"), texts));
  EXPECT_FALSE(IsExistItem(std::string("b"), std::vector<std::string>{}));
  // The array does hold "b"; the container type alone makes the answer false.
  EXPECT_FALSE(IsExistItem(std::string("b"), std::array<std::string, 2>{"a", "b"}));
  EXPECT_FALSE(IsExistItem(std::string("b"), std::string("b")));
  EXPECT_TRUE(IsExistItem(1, std::vector<int>{1}));
  EXPECT_FALSE(IsExistItem(1, std::vector<std::int64_t>{1}));
  EXPECT_TRUE(IsExistItem(std::vector<int>{1, 2}, std::vector<std::vector<int>>{{1, 2}}));
}

}  // namespace
}  // namespace pkg::dashboard::common
