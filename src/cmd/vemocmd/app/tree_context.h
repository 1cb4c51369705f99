// What the command constructors share, and the common run function that
// joins a command line to a command function.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "cmd/vemocmd/app/command_functions.h"
#include "cmd/vemocmd/app/options/command_flags.h"
#include "util/viper/viper.h"
#include "vemocmd/settings/root_configuration.h"

namespace app {

// Owned by the root command, so it lives exactly as long as the tree; every
// constructor is given it by reference.
struct TreeContext {
  viper::Viper store;                    // the root's configuration store
  settings::RootConfiguration settings;  // the settings shared by every command
  CommandFunctions functions;            // what the run functions call
  // Flag records of groups, which have no run function to hold them.
  std::vector<std::shared_ptr<void>> group_records;
};

using Args = std::vector<std::string>;

// What a run function does once the settings are filled.
using CommandBody = std::function<base::Result<void>(cli::Command& command, const Args& args)>;

// The common run function: fills the settings from the root's store, calls
// `body` with the command and its positional arguments and ends the process
// through ExitWithError when either fails.
cli::RunFunction WithSettings(TreeContext& tree, CommandBody body);

// A command with the common run function that calls
// call(tree.functions, tree.settings, args).
template <class Call>
std::unique_ptr<cli::Command> SettingsCommand(TreeContext& tree, cli::CommandInfo info, Call call) {
  info.run = WithSettings(tree, [&tree, call](cli::Command&, const Args& args) {
    return call(tree.functions, tree.settings, args);
  });
  return std::make_unique<cli::Command>(std::move(info));
}

// The same with a fresh Record bound to the command's flags (AddFlags),
// calling call(tree.functions, tree.settings, record, args).
template <class Record, class Call>
std::unique_ptr<cli::Command> RecordCommand(TreeContext& tree, cli::CommandInfo info, Call call) {
  auto record = std::make_shared<Record>();
  auto command = SettingsCommand(
      tree, std::move(info),
      [record, call](const CommandFunctions& functions, const settings::RootConfiguration& settings,
                     const Args& args) { return call(functions, settings, *record, args); });
  command->DeferFlags([record](cli::FlagSet& flags) { AddFlags(flags, *record); });
  return command;
}

// A pure group: no run function, child traversal on.
std::unique_ptr<cli::Command> Group(std::string word, std::string short_help);

// True when DEBUG is non-empty: the DEBUG-only commands are added.
bool DebugCommandsEnabled();

}  // namespace app
