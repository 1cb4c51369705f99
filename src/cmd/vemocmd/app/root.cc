/*
 * Builds the whole command tree on one shared context: the root's flags write into its settings,
 * its store takes the configuration, and the sub-commands receive the context or just its function
 * table. The tree is fixed once this returns, so a DEBUG value set later adds no command. Settings
 * are filled from the store only when a sub-command runs, not while the tree is built.
 */
#include "cmd/vemocmd/app/root.h"

#include <ostream>

#include "base/console.h"
#include "base/env.h"
#include "cmd/vemocmd/app/config_command.h"
#include "cmd/vemocmd/app/localtools_commands.h"
#include "cmd/vemocmd/app/options/root_config_binding.h"
#include "cmd/vemocmd/app/options/root_flags.h"
#include "cmd/vemocmd/app/resource_commands.h"
#include "cmd/vemocmd/app/service_commands.h"
#include "cmd/vemocmd/app/task_commands.h"
#include "cmd/vemocmd/app/tree_context.h"
#include "cmd/vemocmd/app/version.h"
#include "cmd/vemocmd/app/vindex_commands.h"

namespace app {

std::unique_ptr<cli::Command> NewVemoCommand(const CommandFunctions& functions) {
  // The root's run function holds the context, so it outlives every sub-command.
  auto tree = std::make_shared<TreeContext>();
  // Copied before any constructor below runs, since some of them are given tree->functions
  // directly.
  tree->functions = functions;
  auto root = std::make_unique<cli::Command>(cli::CommandInfo{
      .word = "vemocmd",
      .long_help = "vemocmd is a command line tool controlling the vemo services",
      .traverse_children = true,
      .run =
          [tree](cli::Command& self, const std::vector<std::string>&) {
            // This run function is not wrapped in WithSettings, so ShowVersion is read as the
            // flags left it, without a pass over the store.
            if (!tree->settings.ShowVersion) {
              self.PrintUsage();
              return;
            }
            base::Out() << "Version: " << Version << "-" << GitSHA << "\n";
            if (!base::Getenv("DEBUG").empty()) base::Out() << "Build Time: " << BuildTime << "\n";
          },
  });
  AddFlags(root->Flags(), tree->settings);
  // InitConfig is handed the root's flag set, so it comes after AddFlags has put the flags there.
  InitConfig(tree->store, root->Flags());

  // Read once, so `logs` and `sync` are either both added or both left out.
  const bool debug = DebugCommandsEnabled();
  root->AddCommand(NewCreateCommand(*tree));
  root->AddCommand(NewDeleteCommand(*tree));
  root->AddCommand(NewUpdateCommand(*tree));
  root->AddCommand(NewStopCommand(*tree));
  root->AddCommand(NewStartCommand(*tree));
  root->AddCommand(NewDescCommand(*tree));
  root->AddCommand(NewListCommand(*tree));
  root->AddCommand(NewVersionCommand(*tree));
  root->AddCommand(NewReleaseCommand(*tree));
  root->AddCommand(NewMirrorCommand(*tree));
  root->AddCommand(NewAutoScalerCommand(*tree));
  root->AddCommand(NewTestCommand(tree->functions));
  root->AddCommand(NewMakeImageCommand(tree->functions));
  root->AddCommand(NewConfigCommand());
  root->AddCommand(NewWorkerCommand(*tree));
  if (debug) root->AddCommand(NewLogsCommand(*tree));
  root->AddCommand(NewDeleteWorkersCommand(*tree));
  root->AddCommand(NewUploadCommand(*tree));
  root->AddCommand(NewPySDKCommand(*tree));
  root->AddCommand(NewTaskCommand(*tree));
  root->AddCommand(NewGetEnvCommand(*tree));
  root->AddCommand(NewResourceCommand(*tree));
  root->AddCommand(NewVIndexCommand(*tree));
  if (debug) root->AddCommand(NewSyncCommand(*tree));
  return root;
}

}  // namespace app
