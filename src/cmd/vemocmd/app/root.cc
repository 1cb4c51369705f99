#include "cmd/vemocmd/app/root.h"

#include <ostream>

#include "base/console.h"
#include "base/env.h"
#include "cmd/vemocmd/app/config_command.h"
#include "cmd/vemocmd/app/options/options.h"
#include "cmd/vemocmd/app/options/root_config_binding.h"
#include "cmd/vemocmd/app/version.h"
#include "util/viper/viper.h"

namespace app {

std::unique_ptr<cli::Command> NewVemoCommand() {
  auto root_config = std::make_shared<RootConfiguration>();
  // The root's store lives as long as the tree: the root's run function holds it.
  auto store = std::make_shared<viper::Viper>();
  auto root = std::make_unique<cli::Command>(cli::CommandInfo{
      .word = "vemocmd",
      .long_help = "vemocmd is a command line tool controlling the vemo services",
      .traverse_children = true,
      .run =
          [root_config, store](cli::Command& self, const std::vector<std::string>&) {
            if (!root_config->ShowVersion) {
              self.PrintUsage();
              return;
            }
            base::Out() << "Version: " << Version << "-" << GitSHA << "\n";
            if (!base::Getenv("DEBUG").empty()) base::Out() << "Build Time: " << BuildTime << "\n";
          },
  });
  root_config->AddFlags(root->Flags());
  InitConfig(*store, root->Flags());
  // The sub-commands follow, each given `store` and `root_config`.
  root->AddCommand(NewConfigCommand());
  return root;
}

}  // namespace app
