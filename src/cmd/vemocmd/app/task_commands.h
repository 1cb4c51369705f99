// The group `task` and its members.
#pragma once

#include <memory>

#include "cli/command.h"
#include "cmd/vemocmd/app/tree_context.h"

namespace app {

// NewTaskCommand calls the other constructors and returns the finished group, so a caller building
// the tree needs only this one.
std::unique_ptr<cli::Command> NewTaskCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewTaskCreateCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewTaskDescCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewTaskListCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewTaskDeleteCommand(TreeContext& tree);

}  // namespace app
