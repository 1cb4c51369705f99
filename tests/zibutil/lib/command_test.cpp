/*
 * Checks how commands are looked up, how their arguments and options are vetted, and how their
 * help is formatted, mostly against exact texts. Lookup and argument counts go through a
 * CommandManager, which knows no command until its Init has run; the other cases call Init or the
 * format methods on the command objects behind Commands(). Those objects outlive a single case, so
 * the help language and the options left by one Init stay in place until another replaces them.
 * Init also writes defaults and configuration values back into the caller's option map, which is
 * why cases build a new map for nearly every call and then inspect it.
 */
#include "zibutil/lib/command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "zibutil/lib/command_manager.h"
#include "zibutil/lib/commands.h"
#include "zibutil/lib/errors.h"
#include "zibutil/lib/test_support.h"

namespace zibutil {
namespace {

using testing::HasSubstr;

std::string Usage(const std::string& command, const std::string& reason) {
  return "invalid usage of \"" + command + "\" command, reason: " + reason +
         ", please try \"help " + command + "\" for more information";
}

// Credentials given, so that no configuration file is needed.
OptionMapType WithToken(OptionMapType options = {}) {
  // The map is the function's own copy, so the caller's stays as it was, and an stsToken already
  // in it is overwritten. One credential is enough for Init to do without a file, as
  // ConfigurationFileAndCredentialOptions shows.
  options["stsToken"] = std::string("token");
  return options;
}

// Before Init even "ls" is unknown; after it, only the exact table names are found.
TEST(CommandManagerTest, RegistersTheTableNamesOnly) {
  ScratchHome home;
  CommandManager manager;
  OptionMapType options;
  EXPECT_EQ(manager.RunCommand("ls", {}, options).error().message(),
            "no such command: \"ls\", please try \"help\" for more information");
  manager.Init();
  // Near misses: longer words, a shortened one, the right letters in upper case, and the empty
  // word, which is still quoted in the message as "".
  for (const char* word : {"copy", "list", "cfg", "CP", ""}) {
    auto ran = manager.RunCommand(word, {}, options);
    // Stops the test when a word is accepted, since the next line reads an error that would not
    // exist.
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message(), std::string("no such command: \"") + word +
                                         "\", please try \"help\" for more information");
  }
  // ElementsAre fixes the order as well as the names, so adding or moving a row in the command
  // table means changing this list too.
  std::vector<std::string> names;
  for (CommandObject* command : GetAllCommands()) names.push_back(command->command.name);
  EXPECT_THAT(names, testing::ElementsAre("help", "config", "mb", "ls", "rm", "stat", "set-acl",
                                          "set-meta", "cp", "restore", "create-symlink",
                                          "read-symlink", "sign", "hash", "update"));
}

// Covers both bounds of the argument count. The noun follows the limit, not the number given:
// limits of 0 and 1 take "argument", 2 takes "arguments".
TEST(CommandManagerTest, ArgumentCounts) {
  ScratchHome home;
  CommandManager manager;
  manager.Init();
  struct Case {
    std::string command;
    std::vector<std::string> args;
    std::string reason;
  };
  const Case cases[] = {
      {"ls", {"zib://a", "zib://b"}, "the command needs at most 1 argument"},
      {"set-acl", {"zib://a", "private", "x"}, "the command needs at most 2 arguments"},
      {"cp", {"a"}, "the command needs at least 2 arguments"},
      {"mb", {}, "the command needs at least 1 argument"},
      {"config", {"x"}, "the command needs at most 0 argument"},
      {"create-symlink", {"zib://b/l"}, "the command needs at least 2 arguments"},
  };
  for (const Case& c : cases) {
    OptionMapType options = WithToken();
    auto ran = manager.RunCommand(c.command, c.args, options);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message(), Usage(c.command, c.reason));
    // The reason also travels alone in a typed detail, without the "invalid usage" wrapping. The
    // pointer is null when the error holds no CommandError, hence the check before it is read.
    const auto* detail = ran.error().detail<CommandError>();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->reason, c.reason);
  }
  // cp takes any number of sources: four arguments reach its address checks.
  OptionMapType options = WithToken();
  auto copied = manager.RunCommand("cp", {"a", "b", "c", "d"}, options);
  ASSERT_FALSE(copied);
  EXPECT_THAT(copied.error().message(),
              testing::StartsWith("copy files between local file system is not allowed"));
}

// An option that stat does not support is refused only when it holds a set value: true for a flag,
// non-empty text for the others. That lets a caller pass every key with false or empty text.
TEST(CommandInitTest, UnsupportedOptionsCountOnlyWhenSet) {
  ScratchHome home;
  StatCommand& stat = Commands().statCommand;
  struct Case {
    std::string key;
    OptionValue value;
    bool refused;
  };
  const Case cases[] = {
      {"recursive", true, true},
      {"recursive", false, false},
      {"routines", std::string("5"), true},
      {"routines", std::string(""), false},
      {"routines", std::int64_t{5}, false},  // not text: does not count as set
      {"continue", std::string("x"), true},  // no record: a text option
  };
  for (const Case& c : cases) {
    // Init may write into the map, so each row starts from a new one. The added stsToken is itself
    // an option stat accepts, so the row's own key alone decides the outcome.
    OptionMapType options = WithToken({{c.key, c.value}});
    auto done = stat.Init({"zib://b"}, options);
    EXPECT_EQ(
        done ? "" : done.error().message(),
        c.refused ? Usage("stat", "the command does not support option: \"" + c.key + "\"") : "")
        << c.key;
  }
}

// A default replaces an unset value but never adds a key, so a caller sees defaults only for the
// options it passed.
TEST(CommandInitTest, DefaultsGoOnlyIntoPresentKeys) {
  ScratchHome home;
  CopyCommand& cp = Commands().copyCommand;
  // Three forms of retryTimes: empty text, the integer 7 and no key. An integer does not count as
  // set, so 7 becomes 10 just as the empty text does; the missing key stays missing.
  for (const auto& given : {std::optional<OptionValue>(std::string("")),
                            std::optional<OptionValue>(7), std::optional<OptionValue>()}) {
    OptionMapType options = WithToken({{"outputDir", std::string("")}, {"force", false}});
    if (given) options["retryTimes"] = *given;
    // Init accepts two local names because it does not look at addresses; that refusal comes
    // later, when the command runs, as the cp case in ArgumentCounts shows.
    ASSERT_TRUE(cp.Init({"a", "b"}, options));
    if (given) {
      EXPECT_EQ(std::get<std::int64_t>(options.at("retryTimes")), 10);
      // The command keeps its own options, which must show the same default as the caller's map.
      EXPECT_EQ(*GetInt("retryTimes", cp.command.options), 10);
    } else {
      EXPECT_FALSE(options.contains("retryTimes"));
      EXPECT_EQ(GetInt("retryTimes", cp.command.options).error().message(),
                "There is no option for retryTimes");
    }
    EXPECT_EQ(std::get<std::string>(options.at("outputDir")), "zibutil_output");
    EXPECT_FALSE(options.contains("routines"));
    // A false flag has no default to take on, so it stays false.
    EXPECT_FALSE(std::get<bool>(options.at("force")));
  }
}

// Without a credential option the configuration file must be readable and valid; with one, a
// missing file is no error.
TEST(CommandInitTest, ConfigurationFileAndCredentialOptions) {
  ScratchHome home;
  StatCommand& stat = Commands().statCommand;
  const std::string tail =
      ", please try \"help config\" to set configuration or use \"--config-file\" option";
  OptionMapType none;
  EXPECT_EQ(stat.Init({"zib://b"}, none).error().message(),
            "Read config file error: open " + home.path() +
                "/.zibutilconfig: no such file or directory" + tail);
  // Any one of the four is enough. No file exists yet, so configOptions must end up empty and not
  // keep entries from an earlier Init of the same object.
  for (const char* credential : {"endpoint", "accessKeyID", "accessKeySecret", "stsToken"}) {
    OptionMapType options = {{credential, std::string("x")}};
    EXPECT_TRUE(stat.Init({"zib://b"}, options)) << credential;
    EXPECT_TRUE(stat.command.configOptions.empty());
  }
  home.Write(".zibutilconfig", "[Credentials]\nlanguage = fr\n");
  // An empty credential counts as not given, so Init turns to the file and reports its bad
  // language value.
  OptionMapType blank = {{"endpoint", std::string("")}};
  EXPECT_THAT(stat.Init({"zib://b"}, blank).error().message(),
              HasSubstr("which is not anyone of CH/EN"));
  // The loading hook of help, hash, update and config ignores the broken file.
  for (CommandObject* command : {static_cast<CommandObject*>(&Commands().helpCommand),
                                 static_cast<CommandObject*>(&Commands().hashCommand)}) {
    // The broken file is still there and no credential is passed, so a command that insisted on
    // the file would fail here as stat did above.
    OptionMapType options;
    std::vector<std::string> args;
    // hash needs an argument to get past the count check; help runs without one.
    if (command->command.name == "hash") args = {"file"};
    EXPECT_TRUE(command->Init(args, options)) << command->command.name;
    EXPECT_TRUE(command->command.configOptions.empty());
  }
}

// Where the file has an endpoint, a given option beats everything, even the bucket's own entry:
// "e1" wins for b and c. Where the file has none, the bucket's entry comes first and the option
// serves the remaining buckets. With an empty option the bucket's entry is used, then the file's
// endpoint.
TEST(CommandInitTest, EndpointPrecedence) {
  ScratchHome home;
  const std::string withEndpoint =
      home.Write("with",
                 "[Credentials]\nendpoint = file-endpoint\naccessKeyID = file-id\n"
                 "[Bucket-Endpoint]\nb = bucket-endpoint\n[Bucket-Cname]\nc = c1\n");
  const std::string without = home.Write(
      "without", "[Credentials]\naccessKeyID = file-id\n[Bucket-Endpoint]\nb = bucket-endpoint\n");
  struct Case {
    std::string file;
    std::optional<std::string> endpoint;  // nullopt: the key is not passed
    std::string bucket;
    std::string want;
    // True only when the result came from the [Bucket-Cname] section; with "e1" given, bucket c
    // yields false.
    bool cname;
  };
  const Case cases[] = {
      {withEndpoint, "", "b", "bucket-endpoint", false},
      {withEndpoint, "", "other", "file-endpoint", false},
      {withEndpoint, "", "c", "c1", true},
      {withEndpoint, "e1", "b", "e1", false},
      {withEndpoint, "e1", "c", "e1", false},
      {without, "e1", "b", "bucket-endpoint", false},
      {without, "e1", "other", "e1", false},
      {withEndpoint, std::nullopt, "other", "", false},
  };
  StatCommand& stat = Commands().statCommand;
  for (const Case& c : cases) {
    OptionMapType options = {{"configFile", c.file}, {"accessKeyID", std::string("")}};
    // When the key is left out, the file's endpoint has no place to go, so bucket "other" ends
    // with an empty endpoint although the file names one.
    if (c.endpoint) options["endpoint"] = *c.endpoint;
    ASSERT_TRUE(stat.Init({"zib://b"}, options));
    EXPECT_EQ(std::get<std::string>(options.at("accessKeyID")), "file-id");
    // A value merged into the options is not left behind in configOptions, so it has one place to
    // be read from.
    EXPECT_EQ(stat.command.configOptions.contains("accessKeyID"), false);
    // The lookup goes by the name passed here, not by the bucket in the address given to Init.
    const Command::Endpoint got = stat.command.getEndpoint(c.bucket);
    EXPECT_EQ(got.endpoint, c.want) << c.file << " " << c.endpoint.value_or("-") << " " << c.bucket;
    EXPECT_EQ(got.isCname, c.cname);
  }
}

// For config the file supplies the language and nothing else: the empty endpoint stays empty
// despite file-endpoint. Unlike the defaults above, language is added even though the map did not
// hold the key.
TEST(CommandInitTest, ConfigMergesOnlyTheLanguage) {
  ScratchHome home;
  const std::string file =
      home.Write("conf", "[Credentials]\nlanguage = EN\nendpoint = file-endpoint\n");
  ConfigCommand& config = Commands().configCommand;
  OptionMapType options = {{"configFile", file}, {"endpoint", std::string("")}};
  ASSERT_TRUE(config.Init({}, options));
  EXPECT_EQ(std::get<std::string>(options.at("language")), "EN");
  EXPECT_EQ(std::get<std::string>(options.at("endpoint")), "");
  EXPECT_FALSE(config.command.configOptions.contains("language"));

  // A missing file is no error for config, and the language then falls back to DefaultLanguage().
  OptionMapType noFile = {{"configFile", home.path() + "/absent"}};
  ASSERT_TRUE(config.Init({}, noFile));
  EXPECT_EQ(std::get<std::string>(noFile.at("language")), DefaultLanguage());
}

// Lets a case choose the language before it formats any command's help. The choice is shared by
// the commands and outlasts the call, so a case that compares texts must set it first.
class HelpFormatTest : public testing::Test {
 protected:
  // Runs Init of help with the language, which sets the help texts' language.
  void SetLanguage(const std::string& language) {
    OptionMapType options = {{"language", language}};
    // A failure here returns from this helper only; the case itself goes on, with whatever
    // language was set before.
    ASSERT_TRUE(Commands().helpCommand.Init({}, options));
  }
  ScratchHome home_;
};

// English is matched without regard to case, and any other tried value, even the unknown "fr",
// selects Chinese.
TEST_F(HelpFormatTest, LanguageOfTheHelpCommandsLastRun) {
  const Command& mb = Commands().makeBucketCommand.command;
  for (const char* english : {"EN", "en", "En"}) {
    SetLanguage(english);
    EXPECT_EQ(mb.formatHelpForWhole(),
              "  mb              cloud_url [options]\n        Make a bucket\n");
  }
  for (const char* chinese : {"CH", "zh", "fr"}) {
    SetLanguage(chinese);
    EXPECT_EQ(mb.formatHelpForWhole(), "  mb              cloud_url [options]\n        " +
                                           mb.specChinese.synopsisText + "\n");
  }
  SetLanguage("EN");
  // The name is padded to 16 columns so that the parameters line up: "mb" gets 14 spaces,
  // "create-symlink" gets 2.
  EXPECT_EQ(Commands().createSymlinkCommand.command.formatHelpForWhole(),
            "  create-symlink  cloud_url target_url [options]\n"
            "        Create a symbolic link object\n");
}

TEST_F(HelpFormatTest, OptionEntries) {
  SetLanguage("EN");
  const Command& cp = Commands().copyCommand.command;
  // A default is shown after both the short and the long name; marker has neither a short name nor
  // a default, so only its long name appears.
  EXPECT_EQ(cp.formatOption(OptionOf("routines")),
            "    -j 3, --jobs=3\n        " + OptionOf("routines").helpEnglish + "\n\n");
  EXPECT_EQ(cp.formatOption(OptionOf("marker")),
            "    --marker\n        " + OptionOf("marker").helpEnglish + "\n\n");
  // Without a help text the entry ends right after its names, with no line break.
  EXPECT_EQ(cp.formatOption(Option{.name = "-x", .nameAlias = "--xx"}), "    -x, --xx");
  // "continue" has no option record and is skipped, so the list holds the entry for force alone.
  EXPECT_EQ(cp.formatOptionsHelp({"continue", "force"}),
            "    -f, --force\n        " + OptionOf("force").helpEnglish + "\n\n");
}

TEST_F(HelpFormatTest, HelpPage) {
  SetLanguage("EN");
  const Command& stat = Commands().statCommand.command;
  const std::string page = stat.formatIndependHelp();
  EXPECT_THAT(page, testing::StartsWith("SYNOPSIS\n\n    Show the meta information of a bucket "
                                        "or object\n\nSYNTAX\n\n    zibutil stat "));
  EXPECT_THAT(page, HasSubstr("\n\nDETAIL DESCRIPTION\n\n    With a bucket address"));
  EXPECT_THAT(page, HasSubstr("\n\nSAMPLE\n\n    zibutil stat zib://bucket1\n"));
  EXPECT_THAT(page, testing::EndsWith("\nOPTIONS\n\n" +
                                      stat.formatOptionsHelp(stat.validOptionNames) + "\n"));
  // Sections without text are left out together with their headings. The synopsis is trimmed and
  // then indented by four spaces.
  Command bare{.name = "bare", .specEnglish = {.synopsisText = "  just this \n"}};
  EXPECT_EQ(bare.formatIndependHelp(), "SYNOPSIS\n\n    just this\n");
}

TEST_F(HelpFormatTest, DetailTextsHoldTheirLists) {
  SetLanguage("EN");
  // List items inside a detail text stand on their own lines, indented by eight spaces. Matching
  // neighbours through this separator checks both the order and the layout.
  const std::string sep = "\n        ";
  for (const Command* command :
       {&Commands().makeBucketCommand.command, &Commands().setACLCommand.command}) {
    for (const SpecText* spec : {&command->specEnglish, &command->specChinese}) {
      EXPECT_THAT(spec->detailHelpText,
                  HasSubstr("public-read-write" + sep + "public-read" + sep + "private"));
    }
  }
  EXPECT_THAT(Commands().makeBucketCommand.command.specChinese.detailHelpText,
              HasSubstr("Standard" + sep + "IA" + sep + "Archive"));
  EXPECT_THAT(Commands().copyCommand.command.specEnglish.detailHelpText,
              HasSubstr("private" + sep + "default"));
  for (const Command* command :
       {&Commands().copyCommand.command, &Commands().setMetaCommand.command}) {
    for (const SpecText* spec : {&command->specEnglish, &command->specChinese}) {
      EXPECT_THAT(spec->detailHelpText, HasSubstr("Cache-Control" + sep + "Content-Disposition"));
    }
  }
  // The tables are built once, with the home directory of the first use.
  const std::string config = Commands().configCommand.command.specEnglish.detailHelpText;
  // Matches only the end of the path, at least three times over, because the directory before it
  // may belong to an earlier case's home.
  EXPECT_THAT(config,
              testing::ContainsRegex("/\\.zibutilconfig.*/\\.zibutilconfig.*/\\.zibutilconfig"));
  EXPECT_THAT(Commands().configCommand.command.specChinese.detailHelpText, HasSubstr("CH/EN"));
}

// Four commands belong to the second group and the rest to the first, so a new table row lands in
// the first unless its name is added here. The parameter text must be the same in both languages.
TEST(ManagerGroupTest, EveryRowInItsGroup) {
  for (CommandObject* command : GetAllCommands()) {
    const std::string& name = command->command.name;
    const bool additional =
        name == "help" || name == "config" || name == "hash" || name == "update";
    EXPECT_EQ(command->command.group, additional ? CommandGroups[1] : CommandGroups[0]) << name;
    EXPECT_EQ(command->command.specChinese.paramText, command->command.specEnglish.paramText);
  }
}

}  // namespace
}  // namespace zibutil
