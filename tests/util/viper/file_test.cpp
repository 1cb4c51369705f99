/*
 * Exercises the store's work with files: searching for a config file, reading it by type and
 * writing the merged settings back. Most tests lay out files in a TempDir, give the store a type
 * and either search directories or one fixed file, call ReadInConfig or WriteConfigAs, and compare
 * values, file text or error messages. A few change state of the whole process, such as the
 * current directory, the file mode mask or the file size limit, and put it back before they check
 * the outcome.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "base/clock.h"
#include "base/console.h"
#include "base/env.h"
#include "test_support.h"
#include "util/viper/errors.h"
#include "util/viper/viper.h"

namespace viper {
namespace {

using testing::FakeFlag;
using testing::ModeOf;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

// The store as the tool prepares it: a search directory, name "config" and the
// given type.
Viper Searching(const std::vector<std::string>& dirs, const std::string& type) {
  Viper store;
  // The order of this list is the order of the search, which the tests with two directories rely
  // on.
  for (const auto& d : dirs) store.AddConfigPath(d);
  store.SetConfigName("config");
  store.SetConfigType(type);
  return store;
}

// Binds six flags, of which only access_id and region_id can count as changed: the first when its
// text is not empty, the second when region_given is set. An unchanged flag gives way to the file,
// a changed one overrides it. The function returns void because ASSERT_TRUE needs that.
void BindToolFlags(Viper& store, const std::string& access_id = "",
                   const std::string& region = "region-east-1", bool region_given = false) {
  struct Bound {
    const char* key;
    const char* name;
    std::string value;
    bool changed;
  } flags[] = {
      {"user.access_id", "access_id", access_id, !access_id.empty()},
      {"user.access_key", "access_key", "", false},
      {"talvex.endpoint", "endpoint", "api.vemo.example.com", false},
      {"talvex.region_id", "region_id", region, region_given},
      {"talvex.api_version", "api_version", "2017-10-23", false},
      {"system.authentication", "authentication", "zot", false},
  };
  for (const Bound& f : flags) {
    ASSERT_TRUE(store.BindFlagValue(f.key, std::make_unique<FakeFlag>(f.name, f.value, f.changed)));
  }
}

// Both files hold TOML, so the set type has to win over the ".json" ending for the read to
// succeed, and the value tells which of the two files was picked.
TEST(SearchTest, ExtensionsComeBeforeTheBareNameAndTheTypeDecidesTheReader) {
  TempDir dir;
  WriteText(dir / "config.json", "[talvex]\nregion_id = \"toml-in-json\"\n");
  WriteText(dir / "config", "[talvex]\nregion_id = \"bare\"\n");
  Viper store = Searching({dir.path()}, "toml");
  ASSERT_TRUE(store.ReadInConfig());
  EXPECT_EQ(store.GetString("talvex.region_id"), "toml-in-json");
}

// Within one directory "yml" is tried before "hcl". A match in the first directory ends the
// search; if config.json in the second were taken instead, its "{}" would fail as TOML.
TEST(SearchTest, ExtensionOrderAndFirstDirectoryWin) {
  TempDir first, second;
  WriteText(second / "config.json", "{}");
  WriteText(first / "config.yml", "a = \"first-yml\"\n");
  WriteText(first / "config.hcl", "a = \"first-hcl\"\n");
  Viper store = Searching({first.path(), second.path()}, "toml");
  ASSERT_TRUE(store.ReadInConfig());
  EXPECT_EQ(store.GetString("a"), "first-yml");
}

// The file is found by its ending but read by the set type, and "talvex:" is not valid TOML. The
// ConfigParseError detail lets a caller tell this failure from a file that was not found.
TEST(SearchTest, YamlTextReadAsTomlIsAParseError) {
  TempDir dir;
  WriteText(dir / "config.yaml", "talvex:\n  region_id: r\n");
  Viper store = Searching({dir.path()}, "toml");
  auto r = store.ReadInConfig();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("While parsing config: ")) << r.error().message();
  EXPECT_NE(r.error().detail<ConfigParseError>(), nullptr);
}

// With neither a type nor an ending there is nothing to choose a reader by, so the read succeeds
// and yields no keys, even though the file holds a table.
TEST(SearchTest, BareFileWithoutTypeReadsAsEmpty) {
  TempDir dir;
  WriteText(dir / "config", "[talvex]\nregion_id = \"bare\"\n");
  Viper store = Searching({dir.path()}, "");
  EXPECT_TRUE(store.ReadInConfig());
  EXPECT_TRUE(store.AllKeys().empty());
}

// An empty type leaves the choice of reader to the ending of the file that was found.
TEST(SearchTest, TypeFromTheFoundExtension) {
  TempDir dir;
  WriteText(dir / "config.yaml", "Talvex:\n  Region_ID: from-yaml\n");
  Viper store = Searching({dir.path()}, "");
  ASSERT_TRUE(store.ReadInConfig());
  EXPECT_EQ(store.GetString("talvex.region_id"), "from-yaml");
}

// A directory added twice is listed once. The list is quoted as a whole, so the single backslash
// in the second name appears doubled in the message. That directory does not exist, which does not
// stop the search.
TEST(SearchTest, NothingFoundNamesTheQuotedDirectories) {
  TempDir dir;
  std::string odd = dir / "back\\slash";
  Viper store = Searching({dir.path(), odd, dir.path()}, "toml");
  auto r = store.ReadInConfig();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Config File \"config\" Not Found in \"[" + dir.path() + " " +
                                     dir.path() + "/back\\\\slash]\"");
  const auto* detail = r.error().detail<ConfigFileNotFoundError>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->name, "config");
}

// Paths are expanded first and then cleaned: "$CFG/sub/../app" gives /etc/x/app, and an unset
// variable turns into nothing, so "$UNSET/d" gives /d. Relative paths are put behind the current
// directory. "/home/u/.vemo" equals the first entry once that is cleaned, so it is not listed
// again, and the empty path adds nothing.
TEST(SearchTest, SearchPathsAreExpandedAndMadeAbsolute) {
  base::MapEnvironment env({{"HOME", "/home/u"}, {"CFG", "/etc/x"}, {"WHOLE", "/w"}});
  base::ScopedEnvironment use(env);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  Viper store = Searching(
      {"$HOME/.vemo/", "$CFG/sub/../app", "$WHOLE", "$UNSET/d", "rel//x/.", "/home/u/.vemo", ""},
      "toml");
  auto r = store.ReadInConfig();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail<ConfigFileNotFoundError>()->locations,
            "[/home/u/.vemo /etc/x/app /w /d " + std::string(cwd) + "/rel/x]");
}

// The process stands in a directory that is then removed, so the current directory can no longer
// be found and "relative" cannot be made absolute. This is logged and not returned as an error,
// and the later not-found error shows an empty list.
TEST(SearchTest, LostCurrentDirectoryLogsTwoErrorLinesAndSearchesRelative) {
  TempDir dir;
  std::string gone = dir / "gone";
  std::filesystem::create_directory(gone);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  std::filesystem::remove(gone);
  // The clock and the console must be replaced before AddConfigPath runs, because that call writes
  // the log lines.
  base::FakeClock clock;
  base::ScopedClock use_clock(clock);
  base::MemoryConsole console;
  base::ScopedConsole use_console(console);
  Viper store;
  store.AddConfigPath("relative");
  // The way back comes before the checks, since a failed ASSERT leaves the test and would strand
  // later tests in the removed directory.
  ASSERT_EQ(chdir(cwd), 0);
  std::string out = console.out_text();
  EXPECT_NE(out.find(" Couldn't discover absolute path\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" getwd: no such file or directory\n"), std::string::npos) << out;
  EXPECT_TRUE(out.starts_with("ERROR ")) << out;
  auto r = store.ReadInConfig();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail<ConfigFileNotFoundError>()->locations, "[]");
}

// SetConfigFile names the file directly, so no search takes place. The word at the start of the
// message tells which step failed: an absent file fails on open, while a directory can be opened
// but not read.
TEST(ReadTest, UnreadableFilePassesTheSystemError) {
  TempDir dir;
  Viper store;
  store.SetConfigType("toml");
  store.SetConfigFile(dir / "missing");
  auto r = store.ReadInConfig();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "open " + (dir / "missing") + ": no such file or directory");
  store.SetConfigFile(dir.path());
  r = store.ReadInConfig();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "read " + dir.path() + ": is a directory");
}

// A successful read replaces the whole file layer and does not merge into it, so access_id from
// "a" is gone after "b". A failed parse must leave the former layer as it was, which is why "A" is
// still there after "broken".
TEST(ReadTest, FailedReadKeepsTheLayerAndASuccessfulOneReplacesIt) {
  TempDir dir;
  WriteText(dir / "a", "[user]\naccess_id = \"A\"\n[talvex]\nregion_id = \"ra\"\n");
  WriteText(dir / "b", "[talvex]\nregion_id = \"rb\"\n");
  WriteText(dir / "broken", "[talvex\n");
  Viper store;
  store.SetConfigType("toml");
  store.SetConfigFile(dir / "a");
  ASSERT_TRUE(store.ReadInConfig());
  store.SetConfigFile(dir / "broken");
  EXPECT_FALSE(store.ReadInConfig());
  EXPECT_EQ(store.GetString("user.access_id"), "A");
  store.SetConfigFile(dir / "b");
  ASSERT_TRUE(store.ReadInConfig());
  EXPECT_EQ(store.GetString("talvex.region_id"), "rb");
  EXPECT_EQ(store.GetString("user.access_id"), "");
}

// Reading ignores the letter case of the type; writing does not, as
// UnknownTypeIsRefusedBeforeTheFileIsTouched shows.
TEST(ReadTest, UpperCaseTypeReads) {
  TempDir dir;
  WriteText(dir / "c", "[A]\nB = \"x\"\n");
  Viper store;
  store.SetConfigType("TOML");
  store.SetConfigFile(dir / "c");
  ASSERT_TRUE(store.ReadInConfig());
  EXPECT_EQ(store.GetString("a.b"), "x");
}

// The text expected for the flags of BindToolFlags with the access id "AID". Tables and keys are
// sorted, keys are indented by two blanks, and a blank line stands before each table, the first
// one included. Two tests compare against it, so a change to those flag values or to the layout
// must be made here too.
constexpr char kToolFile[] =
    "\n"
    "[system]\n"
    "  authentication = \"zot\"\n"
    "\n"
    "[talvex]\n"
    "  api_version = \"2017-10-23\"\n"
    "  endpoint = \"api.vemo.example.com\"\n"
    "  region_id = \"region-east-1\"\n"
    "\n"
    "[user]\n"
    "  access_id = \"AID\"\n"
    "  access_key = \"\"\n";

TEST(WriteTest, ToolSettingsAsToml) {
  TempDir dir;
  // The old text here is no valid TOML, which does no harm because this test writes without
  // reading first.
  WriteText(dir / "config", "old content that is much longer than the new one ......\n");
  Viper store = Searching({dir.path()}, "toml");
  BindToolFlags(store, "AID");
  ASSERT_TRUE(store.WriteConfigAs(dir / "config"));
  EXPECT_EQ(ReadText(dir / "config"), kToolFile);
  EXPECT_EQ(ModeOf(dir / "config"), 0600u);
}

// Plain keys come before tables, each group sorted, so "z" still precedes "arr". The key "a b"
// keeps its quotes because a bare TOML key cannot hold a blank, and 1.0 keeps its fraction so that
// it reads back as a float.
TEST(WriteTest, TomlLayoutOfNestedTablesListsAndOddKeys) {
  TempDir dir;
  WriteText(dir / "in",
            "z = 1\n\"a b\" = \"q\\\"\\n\"\nlist = [1, 2]\nflag = true\nf = 1.0\n"
            "[t]\nk = \"v\"\n[t.inner]\nx = 2\n[[arr]]\nn = 1\n[[arr]]\nn = 2\n");
  Viper store;
  store.SetConfigType("toml");
  store.SetConfigFile(dir / "in");
  ASSERT_TRUE(store.ReadInConfig());
  ASSERT_TRUE(store.WriteConfigAs(dir / "out"));
  EXPECT_EQ(ReadText(dir / "out"),
            "\"a b\" = \"q\\\"\\n\"\n"
            "f = 1.0\n"
            "flag = true\n"
            "list = [1, 2]\n"
            "z = 1\n"
            "\n[[arr]]\n  n = 1\n"
            "\n[[arr]]\n  n = 2\n"
            "\n[t]\n  k = \"v\"\n"
            "\n  [t.inner]\n    x = 2\n");
}

// Values of unchanged flags are written as well, even the empty access_id and access_key.
TEST(WriteTest, JsonIsIndentedWithoutFinalLineBreak) {
  TempDir dir;
  Viper store;
  store.SetConfigType("json");
  BindToolFlags(store);
  ASSERT_TRUE(store.WriteConfigAs(dir / "c.json"));
  EXPECT_EQ(ReadText(dir / "c.json"),
            "{\n  \"system\": {\n    \"authentication\": \"zot\"\n  },\n"
            "  \"talvex\": {\n    \"api_version\": \"2017-10-23\",\n"
            "    \"endpoint\": \"api.vemo.example.com\",\n"
            "    \"region_id\": \"region-east-1\"\n  },\n"
            "  \"user\": {\n    \"access_id\": \"\",\n    \"access_key\": \"\"\n  }\n}");
}

// Mended: an unknown type used to truncate the file and report success.
TEST(WriteTest, UnknownTypeIsRefusedBeforeTheFileIsTouched) {
  // For writing, the type must match exactly: "TOML" is refused here although a read accepts it.
  for (std::string type : {"TOML", "", "ini"}) {
    TempDir dir;
    WriteText(dir / "config", "keep = \"me\"\n");
    Viper store;
    store.SetConfigType(type);
    BindToolFlags(store);
    auto r = store.WriteConfigAs(dir / "config");
    ASSERT_FALSE(r) << type;
    EXPECT_EQ(r.error().message(), "Unsupported Config Type \"" + type + "\"");
    EXPECT_EQ(ReadText(dir / "config"), "keep = \"me\"\n");
  }
}

// Mended: the written file is the owner's alone even over an older, looser one.
TEST(WriteTest, ModeIs0600OverAnOlderLooserFile) {
  TempDir dir;
  WriteText(dir / "config", "x = \"1\"\n");
  chmod((dir / "config").c_str(), 0644);
  // With the mask at zero the system removes no mode bits, so 0600 can only come from the store
  // itself. The mask is put back before the first check that could leave the test.
  mode_t old_mask = umask(0);
  Viper store;
  store.SetConfigType("toml");
  BindToolFlags(store);
  auto r = store.WriteConfigAs(dir / "config");
  umask(old_mask);
  ASSERT_TRUE(r);
  EXPECT_EQ(ModeOf(dir / "config"), 0600u);
}

// Counts the entries directly inside a directory, so that a leftover temporary file shows up as
// one too many. The iterator skips "." and "..".
size_t EntriesIn(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++n;
  }
  return n;
}

// Mended: a write that fails part-way leaves the old file whole.
TEST(WriteTest, FailedWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  WriteText(dir / "config", "keep = \"me\"\n");
  Viper store;
  store.SetConfigType("toml");
  // A value of 64 KiB against the limit of 4096 bytes set below makes sure that the write starts
  // and then fails.
  ASSERT_TRUE(store.BindFlagValue(
      "big.value", std::make_unique<FakeFlag>("value", std::string(64 * 1024, 'x'))));
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // Only the soft limit is lowered, so the process may raise it again without special rights.
  small.rlim_cur = 4096;
  // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write call fails with "file too large" and the store can report it.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = store.WriteConfigAs(dir / "config");
  // Limit and handler are restored before the checks, so that a failed ASSERT cannot leave later
  // tests with the small limit.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "write " + (dir / "config") + ": file too large");
  EXPECT_EQ(ReadText(dir / "config"), "keep = \"me\"\n");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

// The two targets fail at different steps. Below the plain file ".vemo" nothing can be opened,
// while for "sub" the new text is ready and only the rename onto a directory is refused. Both
// messages name the target the caller gave, and the count of two shows that only ".vemo" and "sub"
// remain.
TEST(WriteTest, OpeningFailuresAreTheSystemErrors) {
  TempDir dir;
  WriteText(dir / ".vemo", "a file, not a directory");
  std::filesystem::create_directory(dir / "sub");
  Viper store;
  store.SetConfigType("toml");
  BindToolFlags(store);
  auto r = store.WriteConfigAs(dir / ".vemo/config");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "open " + (dir / ".vemo/config") + ": not a directory");
  r = store.WriteConfigAs(dir / "sub");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "rename " + (dir / "sub") + ": is a directory");
  EXPECT_EQ(EntriesIn(dir.path()), 2u);
}

// A rename onto the link itself would put a plain file in its place, so the link has to be
// followed first. The mode is checked on the target, and the single entry in "dotfiles" shows that
// no temporary file stays there.
TEST(WriteTest, SymbolicLinkIsKeptAndItsTargetReplaced) {
  TempDir dir;
  std::filesystem::create_directory(dir / "dotfiles");
  WriteText(dir / "dotfiles/vemo.toml", "old = \"1\"\n");
  std::filesystem::create_symlink(dir / "dotfiles/vemo.toml", dir / "config");
  Viper store;
  store.SetConfigType("toml");
  BindToolFlags(store, "AID");
  ASSERT_TRUE(store.WriteConfigAs(dir / "config"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "config"));
  EXPECT_EQ(ReadText(dir / "dotfiles/vemo.toml"), kToolFile);
  EXPECT_EQ(ModeOf(dir / "dotfiles/vemo.toml"), 0600u);
  EXPECT_EQ(EntriesIn(dir / "dotfiles"), 1u);
}

TEST(WriteTest, EveryTypeRoundTrips) {
  for (std::string type : {"toml", "json", "yaml", "yml", "hcl", "properties", "props", "prop"}) {
    TempDir dir;
    Viper store;
    store.SetConfigType(type);
    // These texts hold characters with a meaning in one format or another: quotes, "=", "#", ":",
    // "!", a backslash and a tab. An escape lost by the writer or the reader would change the
    // text.
    BindToolFlags(store, "id with \"quotes\" = and # : !", "r\\2\t");
    ASSERT_TRUE(store.WriteConfigAs(dir / "c")) << type;
    // The second store has no flags bound, so its values can only come from the written file.
    Viper again;
    again.SetConfigType(type);
    again.SetConfigFile(dir / "c");
    ASSERT_TRUE(again.ReadInConfig()) << type << "\n" << ReadText(dir / "c");
    EXPECT_EQ(again.GetString("user.access_id"), "id with \"quotes\" = and # : !") << type;
    EXPECT_EQ(again.GetString("talvex.region_id"), "r\\2\t") << type;
    EXPECT_EQ(again.GetString("talvex.api_version"), "2017-10-23") << type;
    EXPECT_EQ(again.GetString("system.authentication"), "zot") << type;
  }
}

// The file must be read before the write, since the store writes what it holds and would not know
// "extra" or [other] otherwise. The region flag counts as changed, so "r2" replaces "old".
TEST(WriteTest, UnknownKeysOfTheFileAreWrittenBack) {
  TempDir dir;
  WriteText(dir / "config", "[talvex]\nregion_id = \"old\"\nextra = \"kept\"\n[other]\nn = 5\n");
  Viper store = Searching({dir.path()}, "toml");
  ASSERT_TRUE(store.ReadInConfig());
  BindToolFlags(store, "", "r2", true);
  ASSERT_TRUE(store.WriteConfigAs(dir / "config"));
  std::string text = ReadText(dir / "config");
  EXPECT_NE(text.find("\n[other]\n  n = 5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  extra = \"kept\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  region_id = \"r2\"\n"), std::string::npos) << text;
}

// Writing starts from the loaded document with its references resolved, and then sets the store's
// lower-case keys in it. "A.B" and "a.b" are different keys there, so both appear, while "name"
// matches and stays a single line. The comment line is not written.
TEST(PropertiesTest, DottedKeysNestAndTheDocumentIsKeptForWriting) {
  TempDir dir;
  WriteText(dir / "p", "# comment\nA.B=1\nname : ${A.B}-x\n");
  Viper store;
  store.SetConfigType("properties");
  store.SetConfigFile(dir / "p");
  ASSERT_TRUE(store.ReadInConfig());
  EXPECT_EQ(store.Get("a.b"), Value("1"));
  EXPECT_EQ(store.GetString("name"), "1-x");
  ASSERT_TRUE(store.WriteConfigAs(dir / "out"));
  EXPECT_EQ(ReadText(dir / "out"), "A.B = 1\nname = 1-x\na.b = 1\n");
}

}  // namespace
}  // namespace viper
