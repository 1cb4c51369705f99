// The group `resource` and its members; `create`, `delete_instance` and
// `delete_resource` exist only when DEBUG is set while the tree is built.
#pragma once

#include <memory>

#include "cli/command.h"
#include "cmd/vemocmd/app/tree_context.h"

namespace app {

std::unique_ptr<cli::Command> NewResourceCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewResourceCreateCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewResourceInstanceDeleteCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewResourceDeleteCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewResourceNetworkCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewResourceListCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewResourceDescCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewResourceListInstanceCommand(TreeContext& tree);

}  // namespace app
