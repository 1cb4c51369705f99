/*
 * Pins how VersionAtLeast compares two dotted version texts and which message it gives when one
 * cannot be read. Both tests walk a table of cases: the first needs a result and compares its
 * value, the second needs a failure and compares the whole error text.
 */
#include "util/version.h"

#include <gtest/gtest.h>

#include <string>

namespace util {
namespace {

// As text "v1.9.0" would sort above "v1.19.0", but as numbers 9 is below 19. Absent groups count
// as zero, so "1.19" meets v1.19.0. A leading "v", leading blanks and the suffix "-gke.1700" do
// not change the outcome.
TEST(VersionAtLeastTest, ComparesGroupsAsNumbers) {
  const struct {
    const char* version;
    const char* minimum;
    bool at_least;
  } cases[] = {
      {"1.20.4", "v1.19.0", true},    {"1.19", "v1.19.0", true},
      {"v1.19.0", "v1.19.0", true},   {"1.18.9", "v1.19.0", false},
      {"v1.18.20", "v1.19.0", false}, {"v1.19.0", "1.19.0.1", false},
      {"1.19.0.0", "v1.19", true},    {"v1.19.3-gke.1700", "v1.19.0", true},
      {"  v1.9.0", "v1.19.0", false}, {"1.02", "1.2", true},
      {"1.10", "1.9", true},          {"2.0", "10.0", false},
  };
  for (const auto& c : cases) {
    auto r = VersionAtLeast(c.version, c.minimum);
    ASSERT_TRUE(r) << c.version << ": " << r.error().message();
    EXPECT_EQ(*r, c.at_least) << c.version << " vs " << c.minimum;
  }
}

// The version is read before the minimum: "x" against "y" reports "x", and "v" is reported only
// because "1.2" has passed.
TEST(VersionAtLeastTest, ErrorTextsOfTheFirstTextThatFails) {
  const struct {
    const char* version;
    const char* minimum;
    const char* error;
  } cases[] = {
      {"latest", "v1.19.0", R"(could not parse "latest" as version)"},
      {"", "v1.19.0", R"(could not parse "" as version)"},
      {"1.19.0\n", "v1.19.0", R"(could not parse "1.19.0\n" as version)"},
      {"1", "v1.19.0", R"(illegal version string "1")"},
      {"1.x", "v1.19.0", R"(illegal version string "1.x")"},
      {"01.19", "v1.19.0", R"(illegal zero-prefixed version component "01" in "01.19")"},
      {"1.99999999999999999999", "v1.19.0",
       R"(illegal non-numeric version component "99999999999999999999" in "1.99999999999999999999": )"
       R"(strconv.ParseUint: parsing "99999999999999999999": value out of range)"},
      {"x", "y", R"(could not parse "x" as version)"},
      {"1.2", "v", R"(could not parse "v" as version)"},
  };
  for (const auto& c : cases) {
    auto r = VersionAtLeast(c.version, c.minimum);
    ASSERT_FALSE(r) << c.version;
    EXPECT_EQ(r.error().message(), c.error);
  }
  // A lone zero is a valid group, unlike the prefixed "01" above.
  EXPECT_TRUE(*VersionAtLeast("0.1", "0.0"));
}

}  // namespace
}  // namespace util
