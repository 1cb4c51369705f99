// Commands of a command-line tool: a tree of words, each with its own flags,
// help texts and run function, and the resolution of a command line on it.
//
// Build the tree once, then call Execute on the root with the arguments
// (program name excluded). Not safe for concurrent use.
//
//   auto root = std::make_unique<cli::Command>(cli::CommandInfo{
//       .word = "tool", .short_help = "a tool", .run = [](cli::Command& self, const auto&) {
//         self.PrintUsage();
//       }});
//   root->Flags().Bool(&verbose, "verbose", "V", false, "say more");
//   root->AddCommand(std::make_unique<cli::Command>(cli::CommandInfo{
//       .word = "make", .aliases = {"mk"}, .min_args = 1, .run = ...}));
//   if (auto done = root->Execute(args); !done) { ... done.error().message() ... }
//
// Resolution: the flags before a command word belong to the command before
// that word; the word (or an alias, matched exactly) selects a sub-command;
// what follows the last command word is parsed by that command, flags and
// positional arguments mixed, "--" ending the flags. A word that names no
// sub-command ends the descent: a runnable command runs with it as a
// positional argument, a group shows its help. Every command has -h/--help
// (unless it uses those names itself), and a root with sub-commands gets a
// `help` sub-command. Help goes to standard output, usage after a failure to
// standard error (both through base::Out() and base::Err()).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/flag.h"

namespace cli {

class Command;

// Runs a command with its positional arguments (flags removed).
using RunFunction = std::function<void(Command& command, const std::vector<std::string>& args)>;

struct CommandInfo {
  std::string word = {};
  std::vector<std::string> aliases = {};
  std::string short_help = {};
  std::string long_help = {};
  std::string example = {};
  // The fewest positional arguments the command accepts; none means any number.
  std::optional<int> min_args = {};
  // On: the flags before a sub-command's word are this command's own. Off:
  // they are handed on to the sub-command, which parses them with its flags.
  bool traverse_children = false;
  // Empty for a pure group, which shows its help when it is named.
  RunFunction run = {};
};

class Command {
 public:
  explicit Command(CommandInfo info);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  const CommandInfo& info() const { return info_; }
  const std::string& word() const { return info_.word; }
  bool runnable() const { return static_cast<bool>(info_.run); }

  // The command's own flags; no sub-command inherits them.
  FlagSet& Flags() { return OwnFlags(); }
  const FlagSet& Flags() const { return OwnFlags(); }
  // Defines the flags only when they are first needed (the command is on the
  // command line, or its flags are asked for): a tool with many commands then
  // builds only the flags of the one it runs.
  void DeferFlags(std::function<void(FlagSet&)> define);

  // Adds a sub-command and returns it.
  Command& AddCommand(std::unique_ptr<Command> child);
  const std::vector<std::unique_ptr<Command>>& commands() const { return commands_; }
  Command* parent() const { return parent_; }
  Command& Root();
  // The words from the root down to this command, blank-separated.
  std::string CommandPath() const;

  // The usage text (ends with a line break), and the help text: the long
  // help, or the short one, a blank line and the usage text.
  std::string UsageText();
  std::string HelpText();
  void PrintUsage();  // to standard error
  void PrintHelp();   // to standard output

  // Resolves the arguments on the tree below this command (the root) and runs
  // the chosen command. A parser failure is reported on standard error
  // ("Error: <message>", then the usage hint or the failing command's usage)
  // and returned with kind kInvalidArgument and the message.
  base::Result<void> Execute(const std::vector<std::string>& args);

 private:
  Command* FindChild(const std::string& word) const;
  void EnsureHelpFlag();
  void EnsureHelpCommand();
  bool HelpRequested() const;
  bool HasAvailableSubCommands() const;
  bool Available() const;
  FlagSet& OwnFlags() const;

  CommandInfo info_;
  mutable FlagSet flags_;
  mutable std::function<void(FlagSet&)> define_flags_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> commands_;
  bool help_value_ = false;
  Command* help_command_ = nullptr;
};

}  // namespace cli
