#include "cmd/vemocmd/app/tree_context.h"

#include "base/env.h"
#include "vemocmd/output.h"

namespace app {

void ExitOnError(const base::Result<void>& done) {
  if (!done) vemocmd::Error(done.error().message());
}

cli::RunFunction WithSettings(TreeContext& tree,
                              std::function<base::Result<void>(const Args&)> call) {
  return [&tree, call = std::move(call)](cli::Command&, const Args& args) {
    tree.settings.ParseConfigFromViper(tree.store);
    ExitOnError(call(args));
  };
}

std::unique_ptr<cli::Command> Group(std::string word, std::string short_help) {
  return std::make_unique<cli::Command>(cli::CommandInfo{
      .word = std::move(word), .short_help = std::move(short_help), .traverse_children = true});
}

bool DebugCommandsEnabled() { return !base::Getenv("DEBUG").empty(); }

}  // namespace app
