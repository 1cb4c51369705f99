#include "base/column_counter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wchar.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/env.h"

namespace base {
namespace {

using testing::ElementsAreArray;

// A machine that has the locales named, each one the C library's locale
// `loads` maps it to ("C.UTF-8" or "C"), and no other; it keeps the names it
// was asked for.
class ScriptedLocales : public LocaleLoader {
 public:
  explicit ScriptedLocales(std::map<std::string, std::string> loads) : loads_(std::move(loads)) {}
  locale_t Load(const std::string& name) const override {
    asked.push_back(name);
    const auto found = loads_.find(name);
    if (found == loads_.end()) return locale_t{};
    return newlocale(LC_CTYPE_MASK, found->second.c_str(), locale_t{});
  }

  mutable std::vector<std::string> asked;

 private:
  std::map<std::string, std::string> loads_;
};

TEST(ColumnCounterTest, TheFirstUtf8CharacterTypeThatLoadsOfCUtf8AndTheUsersOwn) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::map<std::string, std::string> loads;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"C.UTF-8 is there", {{"LANG", "de_DE.UTF-8"}}, {{"C.UTF-8", "C.UTF-8"}}, {"C.UTF-8"}},
      {"its other spelling", {}, {{"C.utf8", "C.UTF-8"}}, {"C.UTF-8", "C.utf8"}},
      {"the user's own, as LANG names it",
       {{"LANG", "de_DE.UTF-8"}},
       {{"de_DE.UTF-8", "C.UTF-8"}},
       {"C.UTF-8", "C.utf8", "de_DE.UTF-8"}},
      {"LC_ALL before LC_CTYPE before LANG",
       {{"LC_ALL", "a.UTF-8"}, {"LC_CTYPE", "b.UTF-8"}, {"LANG", "c.UTF-8"}},
       {},
       {"C.UTF-8", "C.utf8", "a.UTF-8"}},
      {"an empty one counts as unset",
       {{"LC_ALL", ""}, {"LC_CTYPE", "b.UTF-8"}},
       {},
       {"C.UTF-8", "C.utf8", "b.UTF-8"}},
      {"the user's own that is no UTF-8 is passed over",
       {{"LANG", "C"}},
       {{"C", "C"}},
       {"C.UTF-8", "C.utf8", "C"}},
      {"nothing at all", {}, {}, {"C.UTF-8", "C.utf8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapEnvironment env(c.env);
    ScopedEnvironment scopedEnv(env);
    ScriptedLocales locales(c.loads);
    ScopedLocaleLoader scoped(locales);
    EXPECT_EQ(ColumnCounter().Columns("中文"), 4u);
    EXPECT_THAT(locales.asked, ElementsAreArray(c.asked));
    // Chosen once: the next text asks nothing.
    EXPECT_EQ(ColumnCounter().Columns("é"), 1u);
    EXPECT_EQ(locales.asked.size(), c.asked.size());
  }
}

// Every code point from first that the C library gives a width under
// C.UTF-8, with that width; nothing on a machine without C.UTF-8.
std::vector<std::pair<char32_t, int>> CLibraryWidths(char32_t first) {
  std::vector<std::pair<char32_t, int>> widths;
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (utf8 == locale_t{}) return widths;
  const locale_t previous = uselocale(utf8);
  for (char32_t c = first; c < 0x110000; ++c) {
    if (const int width = wcwidth(static_cast<wchar_t>(c)); width >= 0)
      widths.emplace_back(c, width);
  }
  uselocale(previous);
  freelocale(utf8);
  return widths;
}

// With C.UTF-8 on the machine, every character counts what the C library
// gives it.
TEST(ColumnCounterTest, WithCUtf8TheWidthsAreTheCLibrarys) {
  const std::vector<std::pair<char32_t, int>> widths = CLibraryWidths(0xA0);
  if (widths.empty()) GTEST_SKIP() << "this machine has no C.UTF-8";
  ColumnCounter counter;
  std::size_t differ = 0;
  for (const auto& [c, width] : widths) {
    if (counter.Columns(c) == static_cast<std::size_t>(width)) continue;
    if (++differ <= 5) ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(c);
  }
  EXPECT_EQ(differ, 0u);
}

// Where the fallback may count otherwise than the C library, and why. A code
// point that only the C library's tables know (a C library newer than
// utf8proc) would be one. None with those of this build: utf8proc's tables
// (Unicode 15) are newer than the C library's (Unicode 14), and a code point
// the C library does not know gets no width from it.
struct AcceptedDifference {
  char32_t first;
  char32_t last;
  const char* reason;
};
const std::vector<AcceptedDifference> kAcceptedDifferences = {};

// On a machine without a UTF-8 character type utf8proc's tables count: each
// code point the C library gives a width counts that width there too, but
// for the differences listed above.
TEST(ColumnCounterTest, WithoutAUtf8CharacterTypeTheWidthsAreStillTheCLibrarys) {
  const std::vector<std::pair<char32_t, int>> widths = CLibraryWidths(0);
  if (widths.empty()) GTEST_SKIP() << "this machine has no C.UTF-8 to compare with";
  ScriptedLocales none({});
  ScopedLocaleLoader scoped(none);
  ColumnCounter counter;
  std::size_t differ = 0;
  for (const auto& [c, width] : widths) {
    if (counter.Columns(c) == static_cast<std::size_t>(width)) continue;
    const bool accepted = std::ranges::any_of(
        kAcceptedDifferences,
        [c](const AcceptedDifference& listed) { return c >= listed.first && c <= listed.last; });
    if (accepted) continue;
    if (++differ <= 5) {
      ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(c) << " counts "
                    << counter.Columns(c) << ", the C library's " << width;
    }
  }
  EXPECT_EQ(differ, 0u);
  // The wide spacing marks.
  for (const char32_t c : {U'\u302E', U'\u302F', U'\U00016FF0', U'\U00016FF1'}) {
    EXPECT_EQ(counter.Columns(c), 2u) << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace base
