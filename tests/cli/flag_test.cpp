#include "cli/flag.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

// A small record with one flag of every built-in kind.
struct Record {
  bool verbose = false;
  bool quiet = false;
  std::string name;
  int64_t port = 0;
  std::vector<std::string> defines;
  FlagSet flags;

  Record() {
    flags.Bool(&verbose, "verbose", "V", false, "say more");
    flags.Bool(&quiet, "quiet", "q", false, "say less");
    flags.String(&name, "name", "n", "zot", "a name");
    flags.Int(&port, "port", "p", 50, "a port");
    flags.StringArray(&defines, "define", "D", {}, "a definition");
  }
};

TEST(FlagSetTest, ParsesEveryForm) {
  struct Case {
    std::vector<std::string> args;
    bool verbose, quiet;
    std::string name;
    int64_t port;
    std::vector<std::string> defines;
    std::vector<std::string> positional;
  };
  const Case cases[] = {
      {{}, false, false, "zot", 50, {}, {}},
      {{"--verbose"}, true, false, "zot", 50, {}, {}},
      {{"-V", "--verbose=false"}, false, false, "zot", 50, {}, {}},
      {{"-V=false", "-q=true"}, false, true, "zot", 50, {}, {}},
      {{"-Vq"}, true, true, "zot", 50, {}, {}},
      {{"-Vqp", "7"}, true, true, "zot", 7, {}, {}},
      {{"-p8"}, false, false, "zot", 8, {}, {}},
      {{"-p=0x10"}, false, false, "zot", 16, {}, {}},
      {{"--port", "0o17"}, false, false, "zot", 15, {}, {}},
      {{"--port=1_000"}, false, false, "zot", 1000, {}, {}},
      {{"--port", "-3"}, false, false, "zot", -3, {}, {}},
      {{"--name="}, false, false, "", 50, {}, {}},
      {{"-n", "--quiet"}, false, false, "--quiet", 50, {}, {}},
      {{"-D", "a=1", "--define=b=2,3"}, false, false, "zot", 50, {"a=1", "b=2,3"}, {}},
      {{"x", "-V", "y", "-", ""}, true, false, "zot", 50, {}, {"x", "y", "-", ""}},
      {{"x", "--", "-V", "--nope"}, false, false, "zot", 50, {}, {"x", "-V", "--nope"}},
  };
  for (const auto& c : cases) {
    Record r;
    auto parsed = r.flags.Parse(c.args);
    ASSERT_TRUE(parsed) << testing::PrintToString(c.args) << ": " << parsed.error().message();
    EXPECT_EQ(r.verbose, c.verbose) << testing::PrintToString(c.args);
    EXPECT_EQ(r.quiet, c.quiet) << testing::PrintToString(c.args);
    EXPECT_EQ(r.name, c.name) << testing::PrintToString(c.args);
    EXPECT_EQ(r.port, c.port) << testing::PrintToString(c.args);
    EXPECT_EQ(r.defines, c.defines) << testing::PrintToString(c.args);
    EXPECT_EQ(r.flags.args(), c.positional) << testing::PrintToString(c.args);
  }
}

TEST(FlagSetTest, FailuresCarryTheParserTexts) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--nope"}, "unknown flag: --nope"},
      {{"--nope=1"}, "unknown flag: --nope"},
      {{"-z"}, "unknown shorthand flag: 'z' in -z"},
      {{"-Vz"}, "unknown shorthand flag: 'z' in -z"},
      {{"-zV"}, "unknown shorthand flag: 'z' in -zV"},
      {{"--port"}, "flag needs an argument: --port"},
      {{"-p"}, "flag needs an argument: 'p' in -p"},
      {{"-Vp"}, "flag needs an argument: 'p' in -p"},
      {{"--port=abc"},
       "invalid argument \"abc\" for \"-p, --port\" flag: strconv.ParseInt: parsing \"abc\": "
       "invalid syntax"},
      {{"-p", "99999999999999999999"},
       "invalid argument \"99999999999999999999\" for \"-p, --port\" flag: strconv.ParseInt: "
       "parsing \"99999999999999999999\": value out of range"},
      {{"--verbose=maybe"},
       "invalid argument \"maybe\" for \"-V, --verbose\" flag: strconv.ParseBool: parsing "
       "\"maybe\": invalid syntax"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
  };
  for (const auto& c : cases) {
    Record r;
    auto parsed = r.flags.Parse(c.args);
    ASSERT_FALSE(parsed) << testing::PrintToString(c.args);
    EXPECT_EQ(parsed.error().message(), c.message);
    EXPECT_EQ(parsed.error().kind(), base::ErrorKind::kInvalidArgument);
  }
}

// A definition the set cannot take is the program's fault: the set refuses
// it and every parse fails with it, instead of ending the process.
TEST(FlagSetTest, MisdefinedFlagFailsEveryParse) {
  struct Case {
    const char* name;
    const char* shorthand;
    const char* message;
  };
  const Case cases[] = {
      {"", "", "cli: a flag needs a name"},
      {"verbose", "", "cli: flag redefined: verbose"},
      {"loud", "lo", "cli: shorthand of loud is more than one letter"},
      {"loud", "V", "cli: shorthand -V of loud is already used for verbose"},
  };
  for (const auto& c : cases) {
    Record r;
    bool loud = false;
    Flag& refused = r.flags.Bool(&loud, c.name, c.shorthand, true, "shout");
    EXPECT_EQ(refused.Name(), c.name);
    EXPECT_EQ(r.flags.Lookup("loud"), nullptr) << c.message;
    EXPECT_EQ(r.flags.LookupShorthand('V')->Name(), "verbose");
    for (int parse = 0; parse < 2; ++parse) {
      auto parsed = r.flags.Parse({"-V"});
      ASSERT_FALSE(parsed) << c.message;
      EXPECT_EQ(parsed.error().message(), c.message);
    }
    EXPECT_FALSE(r.verbose);
  }
}

TEST(FlagSetTest, ViewShowsChangedMarkValueAndKind) {
  Record r;
  ASSERT_TRUE(r.flags.Parse({"-n", "x", "-D", "a", "-D", "b,c"}));
  struct Case {
    const char* name;
    bool changed;
    std::string value;
    std::string type;
  };
  const Case cases[] = {
      {"verbose", false, "false", "bool"},
      {"name", true, "x", "string"},
      {"port", false, "50", "int"},
      {"define", true, "[a,\"b,c\"]", "stringArray"},
  };
  for (const auto& c : cases) {
    const FlagValue* view = r.flags.Lookup(c.name);
    ASSERT_NE(view, nullptr) << c.name;
    EXPECT_EQ(view->HasChanged(), c.changed) << c.name;
    EXPECT_EQ(view->Name(), c.name);
    EXPECT_EQ(view->ValueString(), c.value) << c.name;
    EXPECT_EQ(view->ValueType(), c.type) << c.name;
  }
  EXPECT_EQ(r.flags.Lookup("nope"), nullptr);
  EXPECT_EQ(r.flags.LookupShorthand('D')->Name(), "define");
}

TEST(FlagSetTest, SharedFlagsAreAddedOnceAndSeeOneValue) {
  int64_t level = 0;
  FlagSet global;
  global.Int(&level, "v", "v", 0, "log level for V logs");
  Record r;
  r.flags.AddFlagSet(global);
  r.flags.AddFlagSet(global);
  ASSERT_TRUE(r.flags.Parse({"-v", "3"}));
  EXPECT_EQ(level, 3);
  EXPECT_TRUE(global.Lookup("v")->HasChanged());
}

// A kind of the caller's own, with a value for the flag given alone.
class LevelValue : public Value {
 public:
  base::Result<void> Set(std::string_view text) override {
    if (text != "low" && text != "high")
      return base::Fail(base::ErrorKind::kParse, "no such level");
    level_ = text;
    return {};
  }
  std::string String() const override { return level_; }
  std::string Type() const override { return "level"; }

 private:
  std::string level_ = "low";
};

TEST(FlagSetTest, UsagesLayout) {
  Record r;
  std::vector<std::string> listed;
  r.flags.StringArray(&listed, "list", "", {"a", "b,c"}, "listed");
  r.flags.Var(std::make_unique<LevelValue>(), "level", "", "how loud", "high");
  std::string key;
  bool dry = false;
  r.flags.String(&key, "key", "", "", "look up `key` in the index");
  r.flags.Bool(&dry, "dry", "", false, "print the `plan` only");
  EXPECT_EQ(r.flags.Usages(),
            "  -D, --define stringArray   a definition\n"
            "      --dry plan             print the plan only\n"
            "      --key key              look up key in the index\n"
            "      --level level[=high]   how loud (default low)\n"
            "      --list stringArray     listed (default [a,\"b,c\"])\n"
            "  -n, --name string          a name (default \"zot\")\n"
            "  -p, --port int             a port (default 50)\n"
            "  -q, --quiet                say less\n"
            "  -V, --verbose              say more");
  ASSERT_TRUE(r.flags.Parse({"--level"}));
  EXPECT_EQ(r.flags.Lookup("level")->ValueString(), "high");
  auto bad = r.flags.Parse({"--level=mid"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid argument \"mid\" for \"--level\" flag: no such level");
}

}  // namespace
}  // namespace cli
