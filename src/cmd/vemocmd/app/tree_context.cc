/*
 * Supplies the shared run function, the bare group and the DEBUG test on which the command
 * constructors rely.
 */
#include "cmd/vemocmd/app/tree_context.h"

#include "base/env.h"
#include "cmd/vemocmd/app/failure.h"
#include "cmd/vemocmd/app/options/root_config_binding.h"

namespace app {

cli::RunFunction WithSettings(TreeContext& tree, CommandBody body) {
  return [&tree, body = std::move(body)](cli::Command& command, const Args& args) {
    // Filled at run time, not at construction, and before the body, which reads tree.settings by
    // reference and would otherwise see them unfilled.
    ExitOnError(ParseConfigFromViper(tree.settings, tree.store));
    ExitOnError(body(command, args));
  };
}

std::unique_ptr<cli::Command> Group(std::string word, std::string short_help) {
  return std::make_unique<cli::Command>(cli::CommandInfo{
      .word = std::move(word), .short_help = std::move(short_help), .traverse_children = true});
}

bool DebugCommandsEnabled() { return !base::Getenv("DEBUG").empty(); }

}  // namespace app
