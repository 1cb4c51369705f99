/*
 * Exercises the SDK's small helpers: the debug switch, UUIDs and random letters, MD5 digests,
 * clock texts, form encoding and typed defaults. Where a result must be repeatable, a scoped
 * object puts a fake environment, console, clock or random source in place until the end of its
 * block. The other tests call the helpers directly and check fixed outputs or the shape of random
 * ones.
 */
#include "cloudsdk/sdk/utils/utils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <set>

#include "base/clock.h"
#include "base/console.h"
#include "base/env.h"
#include "base/random.h"

namespace cloudsdk::utils {
namespace {

// The switch variable from a map, the debug lines into memory.
class DebugTest : public ::testing::Test {
 protected:
  void SetDebug(std::string value) { env_.Set("DEBUG", std::move(value)); }

  // The map and the console are declared before the scoped objects that refer to them. Members are
  // destroyed in reverse, so each override ends before its target is gone.
  base::MapEnvironment env_;
  base::ScopedEnvironment use_env_{env_};
  base::MemoryConsole console_;
  base::ScopedConsole use_console_{console_};
};

TEST_F(DebugTest, DebugSwitch) {
  const struct {
    const char* value;
    // The value is split at commas and a piece must equal the name exactly. Case and blanks count,
    // so "SDK" and " sdk" stay off, while empty pieces as in ",,sdk" do no harm.
    bool on;
  } cases[] = {{"sdk", true},   {"foo,sdk", true}, {"sdk,", true},  {"", false},
               {"SDK", false},  {"sdkx", false},   {" sdk", false}, {"foo", false},
               {",,sdk", true}, {"sd,k", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    SetDebug(c.value);
    // The console gathers output over all rows, so only the text added after this point is
    // compared.
    const std::string before = console_.out_text();
    const Debug debug = Init("sdk");
    EXPECT_EQ(debug.on(), c.on);
    debug("stringToSign: %s", std::string("GET"));
    EXPECT_EQ(console_.out_text().substr(before.size()), c.on ? "stringToSign: GET\n" : "");
  }
}

TEST_F(DebugTest, DebugOffIgnoresMalformedFormats) {
  SetDebug("");
  // The format has an unknown "%q" and a string for "%d". A switched-off Debug must return before
  // it looks at either.
  Init("sdk")("%d %q", "not a number");
  EXPECT_EQ(console_.out_text(), "");
}

TEST_F(DebugTest, UnsetVariableIsOffAndLinesGoToStandardOutput) {
  EXPECT_FALSE(Init("sdk").on());
  SetDebug("x,sdk");
  const Debug debug = Init("sdk");
  debug("%s=%d", "a", 1);
  EXPECT_EQ(console_.out_text(), "a=1\n");
  EXPECT_EQ(console_.err_text(), "");
}

TEST(UtilsTest, UUIDs) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const base::Result<std::string> made = GetUUID();
    ASSERT_TRUE(made) << made.error().message();
    const std::string& uuid = *made;
    ASSERT_EQ(uuid.size(), 32u);
    EXPECT_EQ(uuid.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Digit 12 is the high half of byte 6 and holds the version. Digit 16 is the high half of byte
    // 8, whose top bits 10 leave only 8, 9, a or b.
    EXPECT_EQ(uuid[12], '2');
    EXPECT_NE(std::string("89ab").find(uuid[16]), std::string::npos);
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(UtilsTest, UUIDsAndLettersDrawFromTheRandomSource) {
  auto draw = [] {
    // Each call seeds a new source with 7, so two calls give the same text. The scoped object ends
    // with the lambda, so the bare calls further down draw from the ordinary source.
    base::FakeRandom random(7);
    base::ScopedRandom use(random);
    return *GetUUID() + RandStringBytes(32);
  };
  EXPECT_EQ(draw(), draw());
  EXPECT_NE(draw(), *GetUUID() + RandStringBytes(32));
}

TEST(UtilsTest, NewFromHashIsTheDigestWithVersionAndVariant) {
  const UUID space{};
  // MD5 of 16 zero bytes and "name", then version 2 and variant bits.
  const base::Result<UUID> uuid = newFromHash("MD5", space, "name");
  // Byte 6 is 0x26, with version 2 in its high half, and byte 8 is 0xad, which starts with the
  // bits 10.
  const UUID want = {0x60, 0x56, 0x3b, 0xad, 0x3d, 0x54, 0x26, 0x5e,
                     0xad, 0x05, 0x37, 0x35, 0xba, 0x72, 0xe7, 0x11};
  EXPECT_EQ(uuid, want);
  const base::Result<UUID> unknown = newFromHash("NO-SUCH-DIGEST", space, "name");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "unknown digest NO-SUCH-DIGEST");
}

TEST(UtilsTest, RandStringBytes) {
  EXPECT_EQ(RandStringBytes(0), "");
  const std::string letters = RandStringBytes(64);
  ASSERT_EQ(letters.size(), 64u);
  // The cast is needed because isalpha is undefined for negative char values.
  for (char c : letters) EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(c))) << c;
}

TEST(UtilsTest, MD5Base64) {
  // The Base64 covers the 16 raw digest bytes, not their hex digits, hence 24 characters ending in
  // "==".
  EXPECT_EQ(GetMD5Base64(""), "1B2M2Y8AsgTpgAmY7PhCfg==");
  EXPECT_EQ(GetMD5Base64("abc"), "kAFQmDzST7DWlj99KOF/cg==");
}

TEST(UtilsTest, ClockTextsAreEnglishAndGmt) {
  // 2024-03-05 07:08:09 UTC.
  base::FakeClock clock(base::SystemTime(std::chrono::seconds(1709622489)));
  // The zone is nine hours ahead, but both texts must still show 07:08:09.
  clock.SetZone({"JST", std::chrono::hours(9)});
  base::ScopedClock use(clock);
  const char* previous = std::setlocale(LC_TIME, nullptr);
  // A later setlocale call may overwrite the returned text, so it is copied before the locale
  // changes.
  const std::string saved = previous ? previous : "C";
  // A German locale would translate day and month names taken from it. If it is not installed,
  // setlocale changes nothing and the expectations hold all the same.
  std::setlocale(LC_TIME, "de_DE.UTF-8");
  EXPECT_EQ(GetTimeInFormatISO8601(), "2024-03-05T07:08:09Z");
  EXPECT_EQ(GetTimeInFormatRFC2616(), "Tue, 05 Mar 2024 07:08:09 GMT");
  std::setlocale(LC_TIME, saved.c_str());
}

TEST(UtilsTest, UrlFormedMap) {
  const struct {
    StringMap map;
    const char* want;
  } cases[] = {
      {{}, ""},
      {{{"b", "x y"}, {"a", "1*"}}, "a=1%2A&b=x+y"},
      {{{"k", ""}}, "k="},
      {{{"a b", "~-_.+/"}}, "a+b=~-_.%2B%2F"},
      {{{"u", "\xc3\xa9"}}, "u=%C3%A9"},
  };
  // Keys come out sorted, an empty value keeps its "=", and text outside ASCII is escaped byte by
  // byte, so the two bytes of one letter give "%C3%A9".
  for (const auto& c : cases) EXPECT_EQ(GetUrlFormedMap(c.map), c.want);
}

TEST(UtilsTest, InitStructWithDefaultTag) {
  struct Settings {
    std::int64_t retries = 9;
    int port = 1;
    std::chrono::nanoseconds timeout{7};
    std::string scheme = "kept";
    bool flag = true;
    std::string untouched = "same";
    std::int64_t junk = 5;
    std::int64_t huge = 0;
  } s;
  // The type of the pointer selects how the text is read. An empty text leaves the field alone,
  // but unreadable text overwrites it: "yes" turns the flag false and "12x" turns 5 into 0.
  InitStructWithDefaultTag({
      {"3", &s.retries},
      {"8080", &s.port},
      {"5000000000", &s.timeout},
      {"", &s.scheme},
      {"yes", &s.flag},
      {"HTTP", &s.untouched},
      {"12x", &s.junk},
      {"99999999999999999999", &s.huge},
  });
  EXPECT_EQ(s.retries, 3);
  EXPECT_EQ(s.port, 8080);
  // A duration is read as a count of nanoseconds, so 5000000000 is five seconds.
  EXPECT_EQ(s.timeout, std::chrono::seconds(5));
  EXPECT_EQ(s.scheme, "kept");
  EXPECT_FALSE(s.flag);
  EXPECT_EQ(s.untouched, "HTTP");
  EXPECT_EQ(s.junk, 0);
  // A number too large for the type stops at the maximum instead of wrapping.
  EXPECT_EQ(s.huge, INT64_MAX);

  bool on = false;
  InitStructWithDefaultTag({{"True", &on}});
  EXPECT_TRUE(on);
}

}  // namespace
}  // namespace cloudsdk::utils
