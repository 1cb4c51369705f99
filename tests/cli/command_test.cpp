/*
 * Drives a small command tree through Execute and checks which command ran, with which arguments
 * and flag values, and what reached each output stream. Every command with a run function records
 * its path and arguments in the tree, so an empty record means that nothing ran. Output goes to an
 * in-memory console that is scoped for the tree's lifetime. The table tests build a new tree per
 * case, because flag values, the record and the console text would otherwise carry over from one
 * case to the next.
 */
#include "cli/command.h"

#include <gtest/gtest.h>

#include "base/console.h"

namespace cli {
namespace {

// A small tree: tool [-n name] [-V]; make/mk (at least 1, -r, -c int, -v int, -D);
// group (a group, traversing) with inner; pass (not traversing) with leaf (-x).
class Tree {
 public:
  Tree() : scoped_(console_) {
    root_ = std::make_unique<Command>(CommandInfo{
        .word = "tool",
        .long_help = "tool does things",
        .traverse_children = true,
        .run = Recorder(),
    });
    // Flags write straight into the members of this object, and the run functions hold its
    // address, so a Tree has to stay where it was built for as long as its commands are used.
    root_->Flags().String(&name_, "name", "n", "", "a name");
    root_->Flags().Bool(&verbose_, "verbose", "V", false, "say more");
    Command& make = root_->AddCommand(std::make_unique<Command>(CommandInfo{
        .word = "make",
        .aliases = {"mk"},
        .short_help = "Make a thing",
        .example = "tool make thing.json",
        .min_args = 1,
        .run = Recorder(),
    }));
    make.Flags().Bool(&release_, "release", "r", false, "make it for release");
    make.Flags().Int(&count_, "count", "c", 2, "how many");
    make.Flags().Int(&level_, "v", "v", 0, "log level for V logs");
    make.Flags().StringArray(&defines_, "define", "D", {}, "a definition");
    Command& group = root_->AddCommand(std::make_unique<Command>(CommandInfo{
        .word = "group", .short_help = "A group of things", .traverse_children = true}));
    group.AddCommand(std::make_unique<Command>(
        CommandInfo{.word = "inner", .short_help = "The inner one", .run = Recorder()}));
    // With neither a run function nor traverse_children, flags written before the child's word are
    // left for the child: in "pass -x leaf" the -x belongs to leaf.
    Command& pass = root_->AddCommand(
        std::make_unique<Command>(CommandInfo{.word = "pass", .short_help = "Hands flags on"}));
    Command& leaf = pass.AddCommand(std::make_unique<Command>(
        CommandInfo{.word = "leaf", .short_help = "A leaf", .run = Recorder()}));
    // The flag doesn't exist until leaf is reached on a command line, so the cases that set it
    // also cover deferred definition.
    leaf.DeferFlags([this](FlagSet& flags) { flags.Bool(&leaf_x_, "x", "x", false, "x marks"); });
  }

  // Shared by all runnable commands; CommandPath gives the full path, such as "tool group inner",
  // so an alias shows up under the real word.
  RunFunction Recorder() {
    return [this](Command& command, const std::vector<std::string>& args) {
      ran_ = command.CommandPath();
      ran_args_ = args;
    };
  }

  base::Result<void> Execute(std::vector<std::string> args) { return root_->Execute(args); }

  // The console must be declared before scoped_, which is built from it and has to be destroyed
  // first.
  base::MemoryConsole console_;
  base::ScopedConsole scoped_;
  std::unique_ptr<Command> root_;
  std::string name_;
  bool verbose_ = false;
  bool release_ = false;
  int64_t count_ = 0;
  int64_t level_ = 0;
  std::vector<std::string> defines_;
  bool leaf_x_ = false;
  std::string ran_;
  std::vector<std::string> ran_args_;
};

// Being a Tree itself, the fixture lets single-case tests use the members directly. A table test's
// own Tree is scoped later, so that case's output lands in the newer console.
class CommandTest : public testing::Test, public Tree {};

TEST_F(CommandTest, ResolvesCommandsFlagsAndArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string ran;
    std::vector<std::string> ran_args;
  };
  // In "-n make make a" the first make is the value of -n and only the second is the command.
  // Flags may follow arguments, but after -- even -r is an argument. A word that names no child,
  // such as bogus or the inner after make, becomes an argument.
  const Case cases[] = {
      {{}, "tool", {}},
      {{"bogus", "more"}, "tool", {"bogus", "more"}},
      {{"-V", "make", "a"}, "tool make", {"a"}},
      {{"-n", "make", "make", "a"}, "tool make", {"a"}},
      {{"mk", "a", "b"}, "tool make", {"a", "b"}},
      {{"make", "a", "-r", "b"}, "tool make", {"a", "b"}},
      {{"make", "-v", "3", "a"}, "tool make", {"a"}},
      {{"make", "a", "--", "-r"}, "tool make", {"a", "-r"}},
      {{"make", "inner"}, "tool make", {"inner"}},
      {{"group", "inner", "x"}, "tool group inner", {"x"}},
      {{"pass", "-x=1", "leaf"}, "tool pass leaf", {}},
      {{"pass", "-x", "leaf"}, "tool pass leaf", {}},
  };
  for (const auto& c : cases) {
    Tree fresh;
    auto done = fresh.Execute(c.args);
    ASSERT_TRUE(done) << testing::PrintToString(c.args) << ": " << done.error().message();
    EXPECT_EQ(fresh.ran_, c.ran) << testing::PrintToString(c.args);
    EXPECT_EQ(fresh.ran_args_, c.ran_args) << testing::PrintToString(c.args);
    EXPECT_EQ(fresh.console_.out_text(), "") << testing::PrintToString(c.args);
    EXPECT_EQ(fresh.console_.err_text(), "") << testing::PrintToString(c.args);
  }
}

TEST_F(CommandTest, FlagsLandAtTheirLevel) {
  // The prefix sets the base of an int flag, so 0x10 is 16. A StringArray flag adds one element
  // per use and doesn't split at commas.
  ASSERT_TRUE(Execute(
      {"-n", "x", "-V", "make", "-r", "-c", "0x10", "-v", "2", "-D", "a,b", "-D", "c", "f.json"}));
  EXPECT_EQ(name_, "x");
  EXPECT_TRUE(verbose_);
  EXPECT_TRUE(release_);
  EXPECT_EQ(count_, 16);
  EXPECT_EQ(level_, 2);
  EXPECT_EQ(defines_, (std::vector<std::string>{"a,b", "c"}));
  EXPECT_EQ(ran_args_, std::vector<std::string>{"f.json"});
  // HasChanged is about being given on the command line: name was, help was not.
  EXPECT_TRUE(root_->Flags().Lookup("name")->HasChanged());
  EXPECT_FALSE(root_->Flags().Lookup("help")->HasChanged());
}

TEST_F(CommandTest, FailuresBeforeACommandWordPointToRootHelp) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // These errors arise while flags of the root or of a traversing group are read, before the final
  // command is known, so the text points to the root's help instead of printing a usage. In -Vz
  // the V is accepted first, and the message names only what is left, -z.
  const Case cases[] = {
      {{"--nope=1", "make", "a"}, "unknown flag: --nope"},
      {{"-Vz", "make", "a"}, "unknown shorthand flag: 'z' in -z"},
      {{"group", "--nope=1", "inner"}, "unknown flag: --nope"},
      // An unknown flag does not take the command word as its value.
      {{"--nope", "make"}, "unknown flag: --nope"},
      {{"-x", "pass", "leaf"}, "unknown shorthand flag: 'x' in -x"},
      {{"group", "-z", "inner"}, "unknown shorthand flag: 'z' in -z"},
  };
  for (const auto& c : cases) {
    Tree fresh;
    auto done = fresh.Execute(c.args);
    ASSERT_FALSE(done) << testing::PrintToString(c.args);
    EXPECT_EQ(done.error().message(), c.message);
    // The hint names the root even when the bad flag came after group.
    EXPECT_EQ(fresh.console_.err_text(),
              "Error: " + c.message + "\nRun 'tool --help' for usage.\n");
    EXPECT_EQ(fresh.console_.out_text(), "");
    EXPECT_EQ(fresh.ran_, "");
  }
}

TEST_F(CommandTest, FailuresOfTheFinalCommandShowItsUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string command;
    std::string message;
  };
  // Flags are not inherited: -n and --name belong to the root, so make refuses them. After pass,
  // which doesn't traverse, -n is judged by leaf and the usage shown is that of leaf.
  const Case cases[] = {
      {{"make"}, "make", "requires at least 1 arg(s), only received 0"},
      {{"make", "-n", "x", "a"}, "make", "unknown shorthand flag: 'n' in -n"},
      {{"make", "--name=x", "a"}, "make", "unknown flag: --name"},
      {{"make", "a", "-v"}, "make", "flag needs an argument: 'v' in -v"},
      {{"make", "a", "--count"}, "make", "flag needs an argument: --count"},
      {{"make", "a", "-c", "ten"},
       "make",
       "invalid argument \"ten\" for \"-c, --count\" flag: strconv.ParseInt: parsing \"ten\": "
       "invalid syntax"},
      {{"make", "a", "-r=no"},
       "make",
       "invalid argument \"no\" for \"-r, --release\" flag: strconv.ParseBool: parsing \"no\": "
       "invalid syntax"},
      {{"make", "---a"}, "make", "bad flag syntax: ---a"},
      {{"pass", "-n=1", "leaf"}, "pass leaf", "unknown shorthand flag: 'n' in -n=1"},
      {{"pass", "-n", "leaf"}, "pass leaf", "unknown shorthand flag: 'n' in -n"},
  };
  for (const auto& c : cases) {
    Tree fresh;
    auto done = fresh.Execute(c.args);
    ASSERT_FALSE(done) << testing::PrintToString(c.args);
    EXPECT_EQ(done.error().message(), c.message);
    // Finds the command whose usage is expected by walking the words of its path down from the
    // root.
    Command* failing = fresh.root_.get();
    std::string path;
    for (size_t start = 0; start < c.command.size();) {
      size_t end = c.command.find(' ', start);
      // The last word has no blank after it, so it ends at the end of the string. For "pass leaf"
      // the words are taken at 0 to 4 and 5 to 9, and start = 10 ends the loop.
      if (end == std::string::npos) end = c.command.size();
      // The range is bound once, so assigning to failing inside the loop doesn't change which
      // children are visited.
      for (const auto& child : failing->commands()) {
        if (child->word() == c.command.substr(start, end - start)) failing = child.get();
      }
      start = end + 1;
    }
    EXPECT_EQ(fresh.console_.err_text(), "Error: " + c.message + "\n" + failing->UsageText() + "\n")
        << testing::PrintToString(c.args);
    EXPECT_EQ(fresh.console_.out_text(), "");
    EXPECT_EQ(fresh.ran_, "");
  }
}

TEST_F(CommandTest, HelpGoesToStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string command;  // whose help
  };
  // The place of the help flag decides whose help is shown: before make it is the root's, after it
  // make's. Help is given before the argument count is checked, so "make --help" works without the
  // one argument make needs. A group without a run function shows its help, even when followed by
  // an unknown word, and "help group bogus" stops at the last word it knows.
  const Case cases[] = {
      {{"-h"}, ""},
      {{"--help"}, ""},
      {{"--help", "make"}, ""},
      {{"-h", "make"}, ""},
      {{"help"}, ""},
      {{"make", "--help"}, "make"},
      {{"mk", "x", "-h"}, "make"},
      {{"make", "-h", "-r=0"}, "make"},
      {{"help", "make"}, "make"},
      {{"help", "mk"}, "make"},
      {{"group"}, "group"},
      {{"group", "bogus"}, "group"},
      {{"help", "group", "bogus"}, "group"},
      {{"help", "group", "inner"}, "group inner"},
  };
  for (const auto& c : cases) {
    Tree fresh;
    auto done = fresh.Execute(c.args);
    ASSERT_TRUE(done) << testing::PrintToString(c.args) << ": " << done.error().message();
    Command* topic = fresh.root_.get();
    // Children are indexed in the order they were added: make is 0, group 1.
    if (c.command == "make") topic = topic->commands()[0].get();
    if (c.command.starts_with("group")) topic = topic->commands()[1].get();
    // Must come after the prefix test above, which has already moved topic to group; index 0 is
    // then the child inner.
    if (c.command == "group inner") topic = topic->commands()[0].get();
    EXPECT_EQ(fresh.console_.out_text(), topic->HelpText()) << testing::PrintToString(c.args);
    EXPECT_EQ(fresh.console_.err_text(), "") << testing::PrintToString(c.args);
    EXPECT_EQ(fresh.ran_, "") << testing::PrintToString(c.args);
  }
}

TEST_F(CommandTest, HelpOfAnUnknownTopicShowsRootUsage) {
  // An unknown topic is no failure for the caller, although its message and the root's usage go to
  // the error stream.
  ASSERT_TRUE(Execute({"help", "nope"}));
  EXPECT_EQ(console_.out_text(), "");
  EXPECT_EQ(console_.err_text(), "Unknown help topic [`nope`]\n" + root_->UsageText());
}

TEST_F(CommandTest, RootHelpLayout) {
  ASSERT_TRUE(Execute({"--help"}));
  // The list is sorted by word, not in the order of adding, which was make, group, pass. The help
  // command and the -h flag appear without the tree defining them.
  EXPECT_EQ(console_.out_text(),
            "tool does things\n"
            "\n"
            "Usage:\n"
            "  tool [flags]\n"
            "  tool [command]\n"
            "\n"
            "Available Commands:\n"
            "  group       A group of things\n"
            "  help        Help about any command\n"
            "  make        Make a thing\n"
            "  pass        Hands flags on\n"
            "\n"
            "Flags:\n"
            "  -h, --help          help for tool\n"
            "  -n, --name string   a name\n"
            "  -V, --verbose       say more\n"
            "\n"
            "Use \"tool [command] --help\" for more information about a command.\n");
}

TEST_F(CommandTest, CommandHelpLayout) {
  ASSERT_TRUE(Execute({"make", "-h"}));
  // Flags are sorted by long name, and a default is shown only when it isn't the zero value: count
  // has 2, while release and v show none. Without child commands there is neither a command list
  // nor the closing hint.
  EXPECT_EQ(console_.out_text(),
            "Make a thing\n"
            "\n"
            "Usage:\n"
            "  tool make [flags]\n"
            "\n"
            "Aliases:\n"
            "  make, mk\n"
            "\n"
            "Examples:\n"
            "tool make thing.json\n"
            "\n"
            "Flags:\n"
            "  -c, --count int            how many (default 2)\n"
            "  -D, --define stringArray   a definition\n"
            "  -h, --help                 help for make\n"
            "  -r, --release              make it for release\n"
            "  -v, --v int                log level for V logs\n");
}

TEST_F(CommandTest, GroupHelpLayoutAndLongWordsWidenTheList) {
  // Index 1 is group, the second child added to the root.
  Command& group = *root_->commands()[1];
  group.AddCommand(std::make_unique<Command>(
      CommandInfo{.word = "a_rather_long_word", .short_help = "Long", .run = Recorder()}));
  ASSERT_TRUE(Execute({"group"}));
  // Words are padded to the longest one plus a blank, here 18 + 1 columns, while the root's
  // shorter words are padded to 12 in all.
  EXPECT_EQ(console_.out_text(),
            "A group of things\n"
            "\n"
            "Usage:\n"
            "  tool group [command]\n"
            "\n"
            "Available Commands:\n"
            "  a_rather_long_word Long\n"
            "  inner              The inner one\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for group\n"
            "\n"
            "Use \"tool group [command] --help\" for more information about a command.\n");
}

TEST(CommandHelpFlagTest, OwnHShorthandIsKept) {
  base::MemoryConsole console;
  base::ScopedConsole scoped(console);
  std::string host;
  Command root(CommandInfo{.word = "tool", .run = [](Command&, const auto&) {}});
  // Taking h for host leaves the automatic help flag with its long name only, so "-h x" sets the
  // host and prints nothing.
  root.Flags().String(&host, "host", "h", "", "a host");
  ASSERT_TRUE(root.Execute({"-h", "x"}));
  EXPECT_EQ(host, "x");
  EXPECT_EQ(console.out_text(), "");
  ASSERT_TRUE(root.Execute({"--help"}));
  // The six leading blanks stand where a shorthand would be printed.
  EXPECT_NE(console.out_text().find("      --help          help for tool\n"), std::string::npos)
      << console.out_text();
}

// Deferred flags are defined only for the commands on the command line, once,
// in the order they were deferred, before any flag added later.
TEST(CommandDeferredFlagsTest, DefinedWhenTheirCommandIsReached) {
  base::MemoryConsole console;
  base::ScopedConsole scoped(console);
  // Each deferred function logs its call here, which shows both the order and how often it was
  // called.
  std::vector<std::string> defined;
  bool a = false, b = false, c = false;
  Command root(CommandInfo{.word = "tool", .run = [](Command&, const auto&) {}});
  Command& run = root.AddCommand(
      std::make_unique<Command>(CommandInfo{.word = "run", .run = [](Command&, const auto&) {}}));
  Command& other = root.AddCommand(
      std::make_unique<Command>(CommandInfo{.word = "other", .run = [](Command&, const auto&) {}}));
  run.DeferFlags([&](FlagSet& flags) {
    defined.push_back("run a");
    flags.Bool(&a, "a", "", false, "first");
  });
  run.DeferFlags([&](FlagSet& flags) {
    defined.push_back("run b");
    flags.Bool(&b, "b", "", false, "second");
  });
  other.DeferFlags([&](FlagSet&) { defined.push_back("other"); });

  // The flags are given in reverse, so both must have been defined before parsing began. The
  // function deferred by other must not show up in the log.
  ASSERT_TRUE(root.Execute({"run", "--b", "--a"}));
  EXPECT_EQ(defined, (std::vector<std::string>{"run a", "run b"}));
  EXPECT_TRUE(a && b);
  run.Flags().Bool(&c, "c", "", false, "third");
  // The second run reaches the same command again and must not define its flags twice, so the log
  // stays at two entries.
  ASSERT_TRUE(root.Execute({"run", "--help"}));
  EXPECT_EQ(defined.size(), 2u);
  const std::string help = console.out_text();
  EXPECT_LT(help.find("--a"), help.find("--b"));
  EXPECT_LT(help.find("--b"), help.find("--c"));
}

}  // namespace
}  // namespace cli
