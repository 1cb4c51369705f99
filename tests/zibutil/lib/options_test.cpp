/*
 * Checks the option table, the default language and the typed getters that read an option map. The
 * table test looks rows up by key, then goes over the whole map for flags used twice. The language
 * test hands made-up variables to the deciding function, so the machine's own locale plays no part
 * in it. The getter test reads one map of mixed value types and compares error texts whole, so a
 * change of wording or of a capital letter fails it.
 */
#include "zibutil/lib/options.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace zibutil {
namespace {

TEST(OptionTableTest, ThirtyNineRowsAndNoRowForContinue) {
  EXPECT_EQ(OptionMap().size(), 39u);
  EXPECT_EQ(OptionKeys().size(), 39u);
  EXPECT_FALSE(OptionMap().contains("continue"));
  // A key without a row still gives an Option, of string type with an empty default, so a caller
  // gets no failure to tell it that the row is missing.
  const Option& zero = OptionOf("continue");
  EXPECT_EQ(zero.optionType, OptionTypeString);
  EXPECT_EQ(zero.def, "");

  const Option& jobs = OptionOf("routines");
  EXPECT_EQ(jobs.name, "-j");
  EXPECT_EQ(jobs.nameAlias, "--jobs");
  EXPECT_EQ(jobs.def, "3");
  EXPECT_EQ(jobs.optionType, OptionTypeInt64);
  EXPECT_EQ(jobs.minVal, "1");
  EXPECT_EQ(jobs.maxVal, "10000");
  EXPECT_EQ(OptionOf("bigfileThreshold").maxVal, "9223372036854775807");
  EXPECT_EQ(OptionOf("hashType").nameAlias, "--type");
  // For an option with fixed choices minVal holds the choices parted by slashes; for a number it
  // holds the lower bound, as "1" does for routines.
  EXPECT_EQ(OptionOf("hashType").minVal, "crc64/md5");
  EXPECT_EQ(OptionOf("language").def, DefaultLanguage());
  EXPECT_EQ(OptionOf("language").minVal, "CH/EN");
  EXPECT_EQ(OptionOf("storageClass").def, "Standard");
  EXPECT_EQ(OptionOf("version").optionType, OptionTypeFlagTrue);
  // Every row has a long flag, and no two rows share a flag.
  std::set<std::string> flags;
  for (const auto& [key, option] : OptionMap()) {
    EXPECT_TRUE(option.nameAlias.starts_with("--")) << key;
    // Short and long flags go into one set, so a clash between the two kinds shows as well.
    EXPECT_TRUE(flags.insert(option.nameAlias).second) << key;
    if (!option.name.empty()) {
      EXPECT_TRUE(flags.insert(option.name).second) << key;
    }
  }
}

TEST(DefaultLanguageTest, FirstNonEmptyLocaleVariableDecides) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::string want;
  };
  // An empty variable is passed over: with LC_ALL empty, LC_MESSAGES decides for CH although LANG
  // is en_US. A variable with text ends the search, so LC_ALL=C gives EN although LANG is
  // zh_CN.UTF-8.
  const Case cases[] = {
      {{}, "EN"},
      {{{"LANG", "zh_CN.UTF-8"}}, "CH"},
      {{{"LANG", "en_US.UTF-8"}}, "EN"},
      {{{"LANG", "zh_TW.UTF-8"}}, "EN"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "zh_CN"}, {"LANG", "en_US"}}, "CH"},
      {{{"LC_ALL", "C"}, {"LANG", "zh_CN.UTF-8"}}, "EN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecideDefaultLanguage(base::MapEnvironment(c.vars)), c.want);
  }
}

TEST(GetterTest, ValuesAndErrors) {
  // The stored type matters: GetInt takes an int64_t or a text it can parse, but refuses the plain
  // int 7 under narrow.
  OptionMapType options = {
      {"text", std::string("12")},
      {"empty", std::string("")},
      {"word", std::string("twelve")},
      {"huge", std::string("99999999999999999999")},
      {"flag", true},
      {"wide", std::int64_t{7}},
      {"narrow", 7},
  };
  struct IntCase {
    std::string key;
    std::int64_t value;
    std::string error;
  };
  const IntCase ints[] = {
      {"text", 12, ""},
      {"wide", 7, ""},
      {"empty", 0, "Option value of empty is empty"},
      {"word", 0, "strconv.ParseInt: parsing \"twelve\": invalid syntax"},
      {"huge", 0, "strconv.ParseInt: parsing \"99999999999999999999\": value out of range"},
      {"narrow", 0, "Option value of narrow is not int64"},
      {"flag", 0, "Option value of flag is not int64"},
      {"absent", 0, "There is no option for absent"},
  };
  for (const IntCase& c : ints) {
    auto got = GetInt(c.key, options);
    EXPECT_EQ(ValueOr(got), c.value) << c.key;
    EXPECT_EQ(got ? "" : got.error().message(), c.error) << c.key;
  }

  EXPECT_EQ(*GetString("text", options), "12");
  // An empty text is a value to GetString, where GetInt fails on the same key.
  EXPECT_EQ(*GetString("empty", options), "");
  EXPECT_EQ(GetString("flag", options).error().message(),
            "Error: Option value of flag is not string");
  EXPECT_EQ(GetString("wide", options).error().message(),
            "Error: Option value of wide is not string");
  EXPECT_EQ(GetString("absent", options).error().message(), "Error: There is no option for absent");

  EXPECT_TRUE(*GetBool("flag", options));
  EXPECT_EQ(GetBool("text", options).error().message(), "Error: option value of text is not bool");
  EXPECT_EQ(GetBool("absent", options).error().message(), "Error: there is no option for absent");
}

}  // namespace
}  // namespace zibutil
