#include "base/column_counter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wchar.h>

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

// With C.UTF-8 on the machine, every character counts what the C library
// gives it.
TEST(ColumnCounterTest, WithCUtf8TheWidthsAreTheCLibrarys) {
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (utf8 == locale_t{}) GTEST_SKIP() << "this machine has no C.UTF-8";
  std::vector<std::pair<char32_t, int>> widths;
  const locale_t previous = uselocale(utf8);
  for (char32_t c = 0xA0; c < 0x110000; ++c) {
    if (const int width = wcwidth(static_cast<wchar_t>(c)); width >= 0)
      widths.emplace_back(c, width);
  }
  uselocale(previous);
  freelocale(utf8);
  ColumnCounter counter;
  std::size_t differ = 0;
  for (const auto& [c, width] : widths) {
    if (counter.Columns(c) == static_cast<std::size_t>(width)) continue;
    if (++differ <= 5) ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(c);
  }
  EXPECT_EQ(differ, 0u);
}

}  // namespace
}  // namespace base
