#include "cmd/vemocmd/app/root.h"

#include <ostream>

#include "base/console.h"
#include "base/env.h"
#include "cmd/vemocmd/app/options/options.h"
#include "cmd/vemocmd/app/version.h"

namespace app {

std::unique_ptr<cli::Command> NewVemoCommand() {
  auto root_config = std::make_shared<RootConfiguration>();
  auto root = std::make_unique<cli::Command>(cli::CommandInfo{
      .word = "vemocmd",
      .long_help = "vemocmd is a command line tool controlling the vemo services",
      .traverse_children = true,
      .run =
          [root_config](cli::Command& self, const std::vector<std::string>&) {
            if (!root_config->ShowVersion) {
              self.PrintUsage();
              return;
            }
            base::Out() << "Version: " << Version << "-" << GitSHA << "\n";
            if (!base::Getenv("DEBUG").empty()) base::Out() << "Build Time: " << BuildTime << "\n";
          },
  });
  root_config->AddFlags(root->Flags());
  // The configuration store is made here and bound to the root flags (InitConfig);
  // the sub-commands follow, each given that store and root_config.
  return root;
}

}  // namespace app
