/*
 * Checks how the tool writes its configuration file under HOME and how a run combines flags, that
 * file and built-in defaults. The command tests run the whole command tree inside this process,
 * with console, environment and exit replaced for the length of one call, then compare the output
 * and the bytes and modes left on disk. The parsing tests instead build a small root around one
 * command that copies out the settings it was given. The last tests start the real executable, so
 * that exit statuses and permissions are also seen from outside. Each test works in its own
 * temporary home, and calls sharing one see the files left by earlier calls.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/console.h"
#include "base/env.h"
#include "base/exit.h"
#include "cmd/vemocmd/app/config_command.h"
#include "cmd/vemocmd/app/failure.h"
#include "cmd/vemocmd/app/options/root_config_binding.h"
#include "cmd/vemocmd/app/options/root_flags.h"
#include "cmd/vemocmd/app/root.h"
#include "cmd/vemocmd/run_vemocmd.h"
#include "util/viper/test_support.h"

namespace app {
namespace {

using viper::testing::ModeOf;
using viper::testing::ReadText;
using viper::testing::TempDir;
using viper::testing::WriteText;

// The exact bytes expected from a save: sections and keys in alphabetical order, a blank line
// before each section, and keys indented by two spaces. An unset credential is still written, so
// ToolFile("", "K") has the line access_id = "" rather than no line.
std::string ToolFile(const std::string& access_id, const std::string& access_key,
                     const std::string& region = "region-east-1") {
  return "\n[system]\n  authentication = \"zot\"\n"
         "\n[talvex]\n  api_version = \"2017-10-23\"\n  endpoint = \"api.vemo.example.com\"\n"
         "  region_id = \"" +
         region + "\"\n\n[user]\n  access_id = \"" + access_id + "\"\n  access_key = \"" +
         access_key + "\"\n";
}

struct Outcome {
  int status;  // -1 when the process would have ended with 255
  std::string out;
  std::string err;
};

// Runs the whole tree in this process with HOME set to `home`.
Outcome RunTree(const std::string& home, std::vector<std::string> args) {
  // The console and the environment are declared before the scoped objects that install them, so
  // they are destroyed after those and never while still installed.
  base::MemoryConsole console;
  base::ScopedConsole use_console(console);
  base::MapEnvironment env({{"HOME", home}});
  base::ScopedEnvironment use_env(env);
  base::ScopedExitHandler exit_handler;
  int status = 0;
  try {
    auto root = NewVemoCommand();
    // A failed Execute gives 1, which keeps an error returned by the tree distinct from a command
    // that ended the run itself, whose status comes from the exception below.
    status = root->Execute(args) ? 0 : 1;
  } catch (const base::ExitCalled& e) {
    status = e.status;
  }
  // The texts are read after the catch, so whatever was printed before an early exit is still
  // returned.
  return {status, console.out_text(), console.err_text()};
}

TEST(ConfigCommandTest, WritesTheFileWithDefaultsAndOwnerOnlyModes) {
  TempDir home;
  Outcome o = RunTree(home.path(), {"config", "-i", "AID", "-k", "AKEY"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "Configuration saved to: " + (home / ".vemo/config") + "\n");
  EXPECT_EQ(ReadText(home / ".vemo/config"), ToolFile("AID", "AKEY"));
  EXPECT_EQ(ModeOf(home / ".vemo"), 0700u);
  EXPECT_EQ(ModeOf(home / ".vemo/config"), 0600u);
}

// The old file's mixed-case names come back in lower case and sorted. The empty endpoint stays
// empty because the key is present, while the absent authentication and api_version are filled
// with their defaults. The unknown note and the whole extra section survive, with n still a
// number.
TEST(ConfigCommandTest, ChangesOnlyTheGivenKeyAndKeepsUnknownOnes) {
  TempDir home;
  std::filesystem::create_directories(home / ".vemo");
  WriteText(home / ".vemo/config",
            "[USER]\nAccess_Id = \"AID\"\naccess_key = \"AKEY\"\n[talvex]\nregion_id = \"r1\"\n"
            "endpoint = \"\"\nnote = \"kept\"\n[extra]\nn = 5\n");
  // Starting from 0644 shows that saving tightens the mode of a file that already exists, not just
  // that of a new one.
  chmod((home / ".vemo/config").c_str(), 0644);
  Outcome o = RunTree(home.path(), {"cfg", "-r", "r2"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(ReadText(home / ".vemo/config"),
            "\n[extra]\n  n = 5\n"
            "\n[system]\n  authentication = \"zot\"\n"
            "\n[talvex]\n  api_version = \"2017-10-23\"\n  endpoint = \"\"\n  note = \"kept\"\n"
            "  region_id = \"r2\"\n"
            "\n[user]\n  access_id = \"AID\"\n  access_key = \"AKEY\"\n");
  EXPECT_EQ(ModeOf(home / ".vemo/config"), 0600u);
}

// Flags before the word are parsed by the root and those after it by the command, though both use
// the same letters. The saved file therefore has an empty access_id and the default region.
TEST(ConfigCommandTest, RootFlagsBeforeTheWordAreNotWritten) {
  TempDir home;
  Outcome o = RunTree(home.path(), {"-i", "ROOT", "-r", "root-region", "config", "-k", "AKEY"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(ReadText(home / ".vemo/config"), ToolFile("", "AKEY"));
}

TEST(ConfigCommandTest, ReadsTheTomlNamedFileAndWritesTheBareOneBeside) {
  TempDir home;
  std::filesystem::create_directories(home / ".vemo");
  WriteText(home / ".vemo/config.toml", "[user]\naccess_id = \"from-toml\"\n");
  Outcome o = RunTree(home.path(), {"config"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(ReadText(home / ".vemo/config"), ToolFile("from-toml", ""));
  EXPECT_EQ(ReadText(home / ".vemo/config.toml"), "[user]\naccess_id = \"from-toml\"\n");
}

// The section header is never closed, so nothing of the old file is used: access_id is saved
// empty, not as "lost".
TEST(ConfigCommandTest, BrokenOldFileIsIgnored) {
  TempDir home;
  std::filesystem::create_directories(home / ".vemo");
  WriteText(home / ".vemo/config", "[user\naccess_id = \"lost\"\n");
  Outcome o = RunTree(home.path(), {"config", "-k", "K"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(ReadText(home / ".vemo/config"), ToolFile("", "K"));
}

// The failure appears when the file is opened beneath a non-directory. It is printed to standard
// output and the run still ends with 0, unlike a failed mkdir, which ends it with -1.
TEST(ConfigCommandTest, AFileNamedVemoMakesTheWriteFailWithStatusZero) {
  TempDir home;
  WriteText(home / ".vemo", "not a directory");
  Outcome o = RunTree(home.path(), {"config", "-i", "AID"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "Failed to saved cfg [" + (home / ".vemo/config") + "]: open " +
                       (home / ".vemo/config") + ": not a directory\n");
  EXPECT_EQ(ReadText(home / ".vemo"), "not a directory");
}

// Nothing can be created under /proc, not even by root, so the mkdir fails whoever runs the test.
// The system's reason is left open in the pattern.
TEST(ConfigCommandTest, ADirectoryThatCannotBeMadeIsAFailedLine) {
  Outcome o = RunTree("/proc/vemo-no-such-dir", {"config"});
  EXPECT_EQ(o.status, -1);
  EXPECT_THAT(o.out, testing::MatchesRegex(".*FAILED.* mkdir /proc/vemo-no-such-dir: .*\n"));
}

TEST(ConfigCommandTest, WordAliasAndFlags) {
  auto command = NewConfigCommand();
  EXPECT_EQ(command->word(), "config");
  EXPECT_EQ(command->info().aliases, (std::vector<std::string>{"cfg"}));
  EXPECT_EQ(command->info().short_help, "Update the local config file");
  // The names are compared in the order the command holds its flags, so reordering them fails the
  // test as surely as adding or removing one.
  std::vector<std::string> names;
  for (const auto& flag : command->Flags().flags()) names.push_back(flag->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"access_id", "access_key", "api_version", "region_id",
                                             "endpoint", "authentication", "config", "version"}));
}

// A root with the tool's store and one command that fills the settings.
struct Probe {
  settings::RootConfiguration config;
  viper::Viper store;
  std::unique_ptr<cli::Command> root;
  // Assigned only after parsing succeeds; when the run ends earlier it keeps its
  // default-constructed value.
  settings::RootConfiguration seen;

  // The probe command captures this, so the object must stay where it was built and not be copied
  // or moved. The flags are added before InitConfig, which is handed the root's flag set.
  Probe() {
    root = std::make_unique<cli::Command>(cli::CommandInfo{
        .word = "vemocmd", .traverse_children = true, .run = [](cli::Command&, const auto&) {}});
    AddFlags(root->Flags(), config);
    InitConfig(store, root->Flags());
    root->AddCommand(std::make_unique<cli::Command>(
        cli::CommandInfo{.word = "probe", .run = [this](cli::Command&, const auto&) {
                           ExitOnError(ParseConfigFromViper(config, store));
                           seen = config;
                         }}));
  }
};

struct Filled {
  int status;
  std::string out;
  settings::RootConfiguration seen;
};

Filled Fill(const std::string& home, const std::string& file, std::vector<std::string> args) {
  // An empty text writes nothing and leaves alone whatever is already at that path, which lets a
  // second call reuse an earlier file or a link placed there by the test.
  if (!file.empty()) {
    std::filesystem::create_directories(home + "/.vemo");
    WriteText(home + "/.vemo/config", file);
  }
  base::MemoryConsole console;
  base::ScopedConsole use_console(console);
  base::MapEnvironment env({{"HOME", home}});
  base::ScopedEnvironment use_env(env);
  base::ScopedExitHandler exit_handler;
  // Built once HOME is replaced, and outside the try so that its settings can be read after an
  // exit was caught.
  Probe probe;
  int status = 0;
  try {
    status = probe.root->Execute(args) ? 0 : 1;
  } catch (const base::ExitCalled& e) {
    status = e.status;
  }
  return {status, console.out_text(), probe.seen};
}

// A key that is present but empty counts as set: region_id = "" gives "", while a file without the
// key gives region-east-1. Section and key names match in any case.
TEST(ParseConfigTest, FlagOverFileOverDefault) {
  struct Case {
    std::string file;
    std::vector<std::string> args;
    std::string region;
  } cases[] = {
      {"[talvex]\nregion_id = \"file-r\"\n", {"probe"}, "file-r"},
      {"[talvex]\nregion_id = \"file-r\"\n", {"-r", "flag-r", "probe"}, "flag-r"},
      {"[user]\naccess_id = \"x\"\n", {"probe"}, "region-east-1"},
      {"", {"probe"}, "region-east-1"},
      {"[talvex]\nregion_id = \"\"\n", {"probe"}, ""},
      {"[Talvex]\nRegion_ID = \"mixed\"\n", {"probe"}, "mixed"},
  };
  for (const Case& c : cases) {
    // A fresh home for each case, since the case with no file would otherwise read the one written
    // before it.
    TempDir home;
    Filled f = Fill(home.path(), c.file, c.args);
    EXPECT_EQ(f.status, 0) << c.file;
    EXPECT_EQ(f.seen.RegionId, c.region) << c.file;
    EXPECT_EQ(f.seen.ApiVersion, "2017-10-23");
    EXPECT_EQ(f.seen.Endpoint, "api.vemo.example.com");
    EXPECT_EQ(f.seen.AuthType, "zot");
  }
}

TEST(ParseConfigTest, NamedFileReplacesTheWholeFileLayer) {
  TempDir home;
  WriteText(home / "other.toml", "[system]\nauthentication = \"jwt\"\n");
  Filled f = Fill(home.path(), "[user]\naccess_id = \"AID\"\naccess_key = \"AKEY\"\n",
                  {"--config", home / "other.toml", "probe"});
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.seen.AccessId, "");
  EXPECT_EQ(f.seen.AccessKey, "");
  EXPECT_EQ(f.seen.AuthType, "jwt");
  // No --config this time, and no new file is written: the credentials reappear, so they were
  // missing above because the named file was read instead of this one, not merged with it.
  Filled found = Fill(home.path(), "", {"probe"});
  EXPECT_EQ(found.seen.AccessId, "AID");
}

TEST(ParseConfigTest, UnreadableNamedFileEndsTheRun) {
  TempDir home;
  Filled f = Fill(home.path(), "", {"-c", home / "missing", "probe"});
  EXPECT_EQ(f.status, -1);
  EXPECT_EQ(f.out,
            "Failed to read config: open " + (home / "missing") + ": no such file or directory\n");
  WriteText(home / "broken", "[x\n");
  f = Fill(home.path(), "", {"-c", home / "broken", "probe"});
  EXPECT_EQ(f.status, -1);
  EXPECT_THAT(f.out, testing::StartsWith("Failed to read config: While parsing config: "));
}

// A FIFO, a device or a huge file in the configuration file's place would
// hang every command (-v and --help too) or fill the memory: only a regular
// file of a few MiB is read. Named by --config such a file ends the run as an
// unreadable one does; found by the search it is passed over silently.
TEST(ParseConfigTest, OnlyARegularFileOfBoundedSizeIsRead) {
  TempDir home;
  const std::string fifo = home / "fifo", device = home / "device", huge = home / "huge";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A writer that never writes: a reader waiting for the end would wait for ever.
  const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  // Opening a FIFO for both reading and writing does not block on Linux, whereas opening it just
  // for writing would wait for a reader. The descriptor stays open until every case has run.
  ASSERT_GE(writer, 0);
  std::filesystem::create_symlink("/dev/null", device);
  // The text is valid TOML whose setting comes first, followed by a comment of 5 << 20 = 5242880
  // bytes. Size is thus the sole reason to refuse it, and a partial read would show up as the
  // region "huge".
  WriteText(huge, "[talvex]\nregion_id = \"huge\"\n#" + std::string(5 << 20, 'x') + "\n");
  struct Case {
    std::string path, reason;
  } cases[] = {
      {device, "open " + device + ": not a regular file"},
      {huge, "read " + huge + ": file too large"},
      {fifo, "open " + fifo + ": not a regular file"},
  };
  std::filesystem::create_directories(home / ".vemo");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Filled named = Fill(home.path(), "", {"-c", c.path, "probe"});
    EXPECT_EQ(named.status, -1);
    EXPECT_EQ(named.out, "Failed to read config: " + c.reason + "\n");
    // Creating a link fails if the name exists, so the previous case's link goes first. In the
    // first round there is nothing to remove, which is not an error.
    std::filesystem::remove(home / ".vemo/config");
    std::filesystem::create_symlink(c.path, home / ".vemo/config");
    Filled searched = Fill(home.path(), "", {"probe"});
    EXPECT_EQ(searched.status, 0);
    // The default region shows that nothing was taken from the file behind the link.
    EXPECT_EQ(searched.seen.RegionId, "region-east-1");
    EXPECT_THAT(RunTree(home.path(), {"-v"}).out, testing::StartsWith("Version: "));
    EXPECT_EQ(RunTree(home.path(), {"--help"}).status, 0);
  }
  close(writer);
}

// A null flag must come back as an error naming the key, not be dereferenced.
TEST(ParseConfigTest, BindingAMissingFlagIsRefused) {
  viper::Viper store;
  auto r = BindPFlag(store, "user.access_id", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "flag for \"user.access_id\" is nil");
}

TEST(ConfigBinaryTest, WritesThenUpdatesTheFile) {
  TempDir home;
  Process first = RunVemocmd({"config", "-i", "AID", "-k", "AKEY"}, {{"HOME", home.path()}});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, "Configuration saved to: " + (home / ".vemo/config") + "\n");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(ReadText(home / ".vemo/config"), ToolFile("AID", "AKEY"));
  EXPECT_EQ(ModeOf(home / ".vemo"), 0700u);
  EXPECT_EQ(ModeOf(home / ".vemo/config"), 0600u);

  // A separate process that is given just the region, so the credentials in the result can only
  // have come from the file saved by the first.
  Process second = RunVemocmd({"config", "-r", "r2"}, {{"HOME", home.path()}});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(ReadText(home / ".vemo/config"), ToolFile("AID", "AKEY", "r2"));
}

// The name is taken by the link itself, so mkdir reports that it exists although its target does
// not. The status -1 of the in-process tests is seen here as 255, since a process status keeps the
// low eight bits.
TEST(ConfigBinaryTest, ADanglingLinkNamedVemoIsAFailedLine) {
  TempDir home;
  std::filesystem::create_symlink(home / "missing", home / ".vemo");
  Process p = RunVemocmd({"config", "-i", "AID"}, {{"HOME", home.path()}});
  EXPECT_EQ(p.status, 255);
  EXPECT_EQ(p.out, "[FAILED] mkdir " + (home / ".vemo") + ": file exists\n");
  EXPECT_EQ(p.err, "");
  // The link must not be followed to create its target.
  EXPECT_FALSE(std::filesystem::exists(home / "missing"));
}

}  // namespace
}  // namespace app
