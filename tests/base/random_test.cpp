/*
 * Checks the shape of generated UUIDs and the bounds of the fake random source, and that a seeded
 * fake, once scoped, feeds NewUuid.
 */
#include "base/random.h"

#include <gtest/gtest.h>

#include <set>

#include "re2/re2.h"

namespace base {
namespace {

TEST(RandomTest, UuidHasVersionFourForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = NewUuid();
    EXPECT_TRUE(
        RE2::FullMatch(id, "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))
        << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(RandomTest, ScopedFakeRepeatsAndRestores) {
  std::string first;
  {
    FakeRandom fake(7);
    ScopedRandom scoped(fake);
    first = NewUuid();
  }
  // A second source with the same seed must give the same first UUID, so NewUuid may draw on
  // nothing but the scoped source.
  FakeRandom again(7);
  ScopedRandom scoped(again);
  EXPECT_EQ(NewUuid(), first);
  EXPECT_EQ(&CurrentRandom(), &again);
}

TEST(RandomTest, BelowStaysInRange) {
  FakeRandom fake(3);
  for (int i = 0; i < 1000; ++i) EXPECT_LT(fake.Below(52), 52u);
}

}  // namespace
}  // namespace base
