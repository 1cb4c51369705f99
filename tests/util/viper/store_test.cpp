/*
 * Checks which value the store gives for a key when a file and bound flags both offer one. A
 * changed flag beats the file, and the file beats an unchanged flag, whose value then serves as
 * the default. Tests load TOML text, bind flags and read back through the typed getters, AllKeys
 * or AllSettings. Much of the rest concerns shadowing, where a plain value at one key hides what
 * other layers hold below it.
 */
#include <gtest/gtest.h>

#include "test_support.h"
#include "util/viper/viper.h"

namespace viper {
namespace {

using testing::FakeFlag;
using testing::TempDir;
using testing::WriteText;

// A store with the given TOML file (none when empty) and one flag bound to
// "talvex.region_id".
class StoreTest : public ::testing::Test {
 protected:
  // Type and file must both be set before ReadInConfig, which uses them to pick the reader and the
  // path.
  void Load(const std::string& toml) {
    WriteText(dir_ / "config.toml", toml);
    store_.SetConfigType("toml");
    store_.SetConfigFile(dir_ / "config.toml");
    ASSERT_TRUE(store_.ReadInConfig());
  }
  // With changed false the value acts as a default below the file; with true it overrides the
  // file.
  void BindRegion(bool changed, std::string value = "region-east-1") {
    ASSERT_TRUE(store_.BindFlagValue(
        "talvex.region_id", std::make_unique<FakeFlag>("region_id", std::move(value), changed)));
  }

  // GoogleTest builds a new fixture for each test, so neither files nor bound flags carry over
  // between tests.
  TempDir dir_;
  Viper store_;
};

TEST_F(StoreTest, FlagOverFileOverDefault) {
  struct Case {
    std::string file;
    bool changed;
    std::string want;
  } cases[] = {
      {"[talvex]\nregion_id = \"from-file\"\n", false, "from-file"},
      {"[talvex]\nregion_id = \"from-file\"\n", true, "from-flag"},
      {"[user]\naccess_id = \"x\"\n", false, "region-east-1"},
      {"[talvex]\nregion_id = \"\"\n", false, ""},  // an empty text still counts
  };
  for (const Case& c : cases) {
    // Each case gets its own store, which hides nothing behind a flag or file of the case before.
    Viper store;
    WriteText(dir_ / "c.toml", c.file);
    store.SetConfigType("toml");
    store.SetConfigFile(dir_ / "c.toml");
    ASSERT_TRUE(store.ReadInConfig());
    ASSERT_TRUE(store.BindFlagValue(
        "talvex.region_id",
        std::make_unique<FakeFlag>("region_id", c.changed ? "from-flag" : "region-east-1",
                                   c.changed)));
    EXPECT_EQ(store.GetString("talvex.region_id"), c.want) << c.file;
  }
}

// Letter case is ignored on both sides, in the keys of the file and in the key that is asked for.
TEST_F(StoreTest, KeysIgnoreLetterCase) {
  Load("[Talvex]\nRegion_ID = \"r\"\n[USER]\nAccess_Id = \"id\"\n");
  EXPECT_EQ(store_.GetString("talvex.region_id"), "r");
  EXPECT_EQ(store_.GetString("TALVEX.Region_Id"), "r");
  EXPECT_EQ(store_.GetString("User.Access_ID"), "id");
}

// A bound flag makes its key count as set even when the user never gave it; a key with neither
// flag nor file entry does not.
TEST_F(StoreTest, FlagDefaultCountsAsSet) {
  BindRegion(false);
  EXPECT_TRUE(store_.IsSet("talvex.region_id"));
  EXPECT_TRUE(store_.IsSet("Talvex.Region_Id"));
  EXPECT_FALSE(store_.IsSet("talvex.endpoint"));
}

// The file makes "talvex" a text, so nothing can lie below it. The default of the flag for
// "talvex.region_id" is hidden and the key does not even count as set.
TEST_F(StoreTest, FileTextShadowsTheSubtree) {
  Load("talvex = \"text\"\n");
  BindRegion(false);
  EXPECT_EQ(store_.GetString("talvex.region_id"), "");
  EXPECT_FALSE(store_.IsSet("talvex.region_id"));
  EXPECT_EQ(store_.GetString("talvex"), "text");
}

// Shadowing by the file reaches only what ranks below it. A changed flag ranks above the file and
// is found first.
TEST_F(StoreTest, ChangedFlagBeatsShadowingFile) {
  Load("talvex = \"text\"\n");
  BindRegion(true, "given");
  EXPECT_EQ(store_.GetString("talvex.region_id"), "given");
}

// A dotted key may match a single quoted key as well as a path: "talvex.region_id" is one key at
// the top level, and "a.b.c" is the table "a" with the key "b.c".
TEST_F(StoreTest, QuotedDottedKeyAndNestedKeyBothFound) {
  Load("\"talvex.region_id\" = \"flat\"\n[a]\n\"b.c\" = \"mid\"\n");
  EXPECT_EQ(store_.GetString("talvex.region_id"), "flat");
  EXPECT_EQ(store_.GetString("a.b.c"), "mid");
}

// A value that cannot be converted gives the empty value of the type and no error: the table "tab"
// read as a string is "". For a bool, "T" counts as true, but the integer 1 and the text "yes" do
// not. Integers accept hex text, so "0x1F" is 31, and 2.9 is cut to 2 rather than rounded. Words
// are split at runs of blanks.
TEST_F(StoreTest, FileValueTypes) {
  Load(
      "one = 1\nt = \"T\"\nyes = \"yes\"\nbig = 1e21\nhex = \"0x1F\"\nf = 2.9\n"
      "words = \"a   b  c\"\n[tab]\nk = \"v\"\nn = 3\n");
  EXPECT_FALSE(store_.GetBool("one"));
  EXPECT_TRUE(store_.GetBool("t"));
  EXPECT_FALSE(store_.GetBool("yes"));
  EXPECT_EQ(store_.GetString("big"), "1000000000000000000000");
  EXPECT_EQ(store_.GetString("tab"), "");
  EXPECT_EQ(store_.GetInt("hex"), 31);
  EXPECT_EQ(store_.GetInt("f"), 2);
  EXPECT_EQ(store_.GetStringSlice("words"), (StringList{"a", "b", "c"}));
  EXPECT_TRUE(store_.GetStringSlice("missing").empty());
  EXPECT_EQ(store_.GetStringMapString("tab"), (StringMap{{"k", "v"}, {"n", "3"}}));
  EXPECT_TRUE(store_.GetStringMapString("missing").empty());
}

// The type name of the flag decides how its text is converted. Bad text gives the zero value, so
// "nope" as int32 is 0, and "duration" stays text. A slice loses its brackets and is split at
// commas, except inside quotes: ["a,b",c] has two items.
TEST_F(StoreTest, FlagValuesConvertedByType) {
  struct Case {
    std::string type, text;
    Value want;
  } cases[] = {
      {"string", "x", Value("x")},
      {"int", "0x10", Value(MachineInt{16})},
      {"int32", "nope", Value(MachineInt{0})},
      {"bool", "true", Value(true)},
      {"bool", "yes", Value(false)},
      {"stringSlice", "[a,b]", Value(StringList{"a", "b"})},
      {"stringSlice", "[]", Value(StringList{})},
      {"stringSlice", "[\"a,b\",c]", Value(StringList{"a,b", "c"})},
      {"duration", "1s", Value("1s")},
  };
  for (const Case& c : cases) {
    Viper store;
    ASSERT_TRUE(store.BindFlagValue("k", std::make_unique<FakeFlag>("k", c.text, false, c.type)));
    EXPECT_EQ(store.Get("k"), c.want) << c.type << " " << c.text;
  }
}

// The message repeats the key in the caller's spelling, and the refused binding leaves no key
// behind.
TEST_F(StoreTest, BindingWithoutFlagIsRefused) {
  auto r = store_.BindFlagValue("Talvex.Region_Id", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "flag for \"Talvex.Region_Id\" is nil");
  EXPECT_TRUE(store_.AllKeys().empty());
}

TEST_F(StoreTest, RebindingReplacesTheFlag) {
  BindRegion(false, "first");
  BindRegion(false, "second");
  EXPECT_EQ(store_.GetString("talvex.region_id"), "second");
}

// AllKeys still lists "talvex.region_id" next to "talvex". Its lookup finds nothing, because the
// file's text shadows it, so AllSettings leaves it out.
TEST_F(StoreTest, AllKeysMergesLayersAndSkipsShadowedFlags) {
  Load("talvex = \"text\"\n[user]\nAccess_Id = \"a\"\n");
  BindRegion(false);
  ASSERT_TRUE(store_.BindFlagValue("system.authentication",
                                   std::make_unique<FakeFlag>("authentication", "zot")));
  EXPECT_EQ(store_.AllKeys(), (std::vector<std::string>{"system.authentication", "talvex",
                                                        "talvex.region_id", "user.access_id"}));
  Map settings = store_.AllSettings();
  EXPECT_EQ(settings, (Map{{"system", Value(Map{{"authentication", Value("zot")}})},
                           {"talvex", Value("text")},
                           {"user", Value(Map{{"access_id", Value("a")}})}}));
}

// A flag bound to "talvex" makes that key a leaf. AllKeys then drops both the file's region_id and
// the flag for "talvex.endpoint", and asking for "talvex.region_id" gives "" although the file
// holds "r".
TEST_F(StoreTest, AFlagLeafHidesTheFileSubtreeInAllKeys) {
  Load("[talvex]\nregion_id = \"r\"\n");
  ASSERT_TRUE(store_.BindFlagValue("Talvex", std::make_unique<FakeFlag>("talvex", "t")));
  ASSERT_TRUE(store_.BindFlagValue("talvex.endpoint", std::make_unique<FakeFlag>("e", "e")));
  EXPECT_EQ(store_.AllKeys(), (std::vector<std::string>{"talvex"}));
  EXPECT_EQ(store_.GetString("talvex.region_id"), "");
  // The flag is unchanged, so the file's table is the value of "talvex".
  EXPECT_EQ(store_.AllSettings(), (Map{{"talvex", Value(Map{{"region_id", Value("r")}})}}));
}

// With no file, flag defaults alone fill the settings. Dotted keys are split into nested maps, and
// empty texts stay as entries.
TEST_F(StoreTest, AllSettingsOfTheSixRootFlags) {
  const char* keys[][3] = {{"user.access_id", "access_id", ""},
                           {"user.access_key", "access_key", ""},
                           {"talvex.endpoint", "endpoint", "api.vemo.example.com"},
                           {"talvex.region_id", "region_id", "region-east-1"},
                           {"talvex.api_version", "api_version", "2017-10-23"},
                           {"system.authentication", "authentication", "zot"}};
  for (const auto& k : keys) {
    ASSERT_TRUE(store_.BindFlagValue(k[0], std::make_unique<FakeFlag>(k[1], k[2])));
  }
  EXPECT_EQ(store_.AllSettings(),
            (Map{{"system", Value(Map{{"authentication", Value("zot")}})},
                 {"talvex", Value(Map{{"api_version", Value("2017-10-23")},
                                      {"endpoint", Value("api.vemo.example.com")},
                                      {"region_id", Value("region-east-1")}})},
                 {"user", Value(Map{{"access_id", Value("")}, {"access_key", Value("")}})}}));
}

}  // namespace
}  // namespace viper
