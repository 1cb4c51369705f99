// The `vindex` command group (alias `vidx`): vector search services and their
// index versions, managed through the platform's API under "/api/vindex".
#pragma once

#include <memory>

#include "cli/command.h"
#include "cmd/vemocmd/app/tree_context.h"

namespace app {

// The group with its sub-tree; each run function fills the tree's settings
// from its store, then announces and runs its action.
std::unique_ptr<cli::Command> NewVIndexCommand(TreeContext& tree);

}  // namespace app
