/*
 * Checks that quantity texts are read exactly, printed in one canonical form and rounded when they
 * become integers. The first three tests walk tables, and a failing row prints its text or value
 * so it can be found. Accepted texts are checked for their printed and integer forms, refused ones
 * for the exact message. The rest covers replacing a value and comparing across suffixes.
 */
#include "kube/quantity.h"

#include <gtest/gtest.h>

#include <string>

namespace kube {
namespace {

TEST(QuantityTest, ReadsAndPrintsCanonically) {
  const struct {
    const char* text;
    const char* canonical;
    std::int64_t value;
    std::int64_t milli;
  } cases[] = {
      {"3500m", "3500m", 4, 3500},
      {"524788Ki", "524788Ki", 537382912, 537382912000},
      {"1.5Gi", "1536Mi", 1610612736, 1610612736000},
      {"0.5", "500m", 1, 500},
      {"1500", "1500", 1500, 1500000},
      {"15000", "15k", 15000, 15000000},
      {"1Ki", "1Ki", 1024, 1024000},
      {"1024", "1024", 1024, 1024000},
      {"512Mi", "512Mi", 536870912, 536870912000},
      {"0.5Ki", "512", 512, 512000},
      {"1.5", "1500m", 2, 1500},
      {"100n", "100n", 1, 1},
      {"1u", "1u", 1, 1},
      {"0.1n", "1n", 1, 1},  // finer than a billionth rounds up
      {"2E", "2E", 2000000000000000000, 0},
      {"8Ei", "8Ei", INT64_MAX, INT64_MAX},
      {"1e3", "1e3", 1000, 1000000},
      {"1.5e3", "1500", 1500, 1500000},
      {"1E-3", "1e-3", 1, 1},
      {"-1500m", "-1500m", -2, -1500},
      {"+2k", "2k", 2000, 2000000},
      {"0", "0", 0, 0},
      {"0Gi", "0", 0, 0},
      {"000001", "1", 1, 1000},
      {".5Mi", "512Ki", 524288, 524288000},
      {"1.", "1", 1, 1000},
      // Every digit counts, however many: below a billionth a value rounds up.
      {"0.00000012345", "124n", 1, 1},
      {"1.000000000000000000000000000000000000001", "1000000001n", 2, 1001},
      {"1.000000000000000000001Ei", "1152921504606846976001152922n", 1152921504606846977,
       INT64_MAX},
      {"-1.000000000000000000001Ki", "-1024000000001n", -1025, -1024001},
      {"0.9999999999999999999999Ki", "1Ki", 1024, 1024000},
      {"100000000000000000000000000000000000000000000000000e-45", "100e3", 100000, 100000000},
      // The largest value held; one billionth more is refused (below).
      {"170141183460469231731687303715.884105727", "170141183460469231731687303715884105727n",
       INT64_MAX, INT64_MAX},
  };
  for (const auto& c : cases) {
    auto q = Quantity::Parse(c.text);
    ASSERT_TRUE(q) << c.text << ": " << q.error().message();
    EXPECT_EQ(q->String(), c.canonical) << c.text;
    EXPECT_EQ(q->Value(), c.value) << c.text;
    // Zero in the milli column skips the comparison; 2E needs that, since 2e18 times 1000 does not
    // fit in an int64.
    if (c.milli != 0) {
      EXPECT_EQ(q->MilliValue(), c.milli) << c.text;
    }
  }
  // The final 1 lies far below a billionth, yet it must still round up to 1n instead of vanishing.
  auto tiny = Quantity::Parse("0." + std::string(100000, '0') + "1");
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->String(), "1n");
}

TEST(QuantityTest, RefusesMalformedTexts) {
  // Fitting this expression is not enough: 1kk fits and fails later on its suffix, while a lone
  // dot fits and still gets this message.
  const char* format =
      "quantities must match the regular expression "
      "'^([+-]?[0-9.]+)([eEinumkKMGTP]*[-+]?[0-9]*)$'";
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", format},
      {"abc", format},
      {"1 Gi", format},
      {"Gi", format},
      {".", format},
      {"1Gb", format},
      {"1kk", "unable to parse quantity's suffix"},
      {"1iK", "unable to parse quantity's suffix"},
      {"1e", "unable to parse quantity's suffix"},
      {"1000000000000000000000000000000000000000", "unable to parse numeric part of quantity"},
      {"170141183460469231731687303715.884105728", "unable to parse numeric part of quantity"},
      {"170141183460469231731687303715.8841057271", "unable to parse numeric part of quantity"},
      {"1e9999", "unable to parse numeric part of quantity"},
  };
  for (const auto& c : cases) {
    auto q = Quantity::Parse(c.text);
    ASSERT_FALSE(q) << c.text;
    EXPECT_EQ(q.error().message(), c.error) << c.text;
  }
}

TEST(QuantityTest, SetKeepsTheFormat) {
  const struct {
    QuantityFormat format;
    std::int64_t value;
    bool milli;
    const char* text;
  } cases[] = {
      {QuantityFormat::BinarySI, 1024000000, false, "1000000Ki"},
      {QuantityFormat::DecimalSI, 1024000000, false, "1024M"},
      {QuantityFormat::DecimalSI, 500, true, "500m"},
      {QuantityFormat::BinarySI, 500, true, "500m"},
      {QuantityFormat::DecimalExponent, 2000, false, "2e3"},
      {QuantityFormat::BinarySI, 1000, false, "1k"},
      {QuantityFormat::BinarySI, 2048, false, "2Ki"},
  };
  for (const auto& c : cases) {
    // The starting 7 must leave no trace. The format is a preference: BinarySI prints 1024000000
    // as 1000000Ki, but 1000 as 1k.
    Quantity q = Quantity::New(7, c.format);
    if (c.milli) {
      q.SetMilli(c.value);
    } else {
      q.Set(c.value);
    }
    EXPECT_EQ(q.String(), c.text) << c.value;
    EXPECT_EQ(q.format(), c.format);
  }
  auto read = Quantity::Parse("1.5Gi");
  ASSERT_TRUE(read);
  read->Set(2);
  EXPECT_EQ(read->String(), "2");
}

TEST(QuantityTest, Compares) {
  // 1Gi and 1024Mi are both 1073741824, so they compare equal; 1G is 1000000000 and therefore
  // smaller.
  auto a = Quantity::Parse("1Gi"), b = Quantity::Parse("1024Mi"), c = Quantity::Parse("1G");
  EXPECT_EQ(a->Cmp(*b), 0);
  EXPECT_EQ(a->Cmp(*c), 1);
  EXPECT_EQ(c->Cmp(*a), -1);
  EXPECT_TRUE(Quantity().IsZero());
}

}  // namespace
}  // namespace kube
