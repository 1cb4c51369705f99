// The commands that lead to the local tools: `test`, `makeimage`, `upload`
// and the group `pysdk`.
#pragma once

#include <memory>

#include "cli/command.h"
#include "cmd/vemocmd/app/command_functions.h"
#include "cmd/vemocmd/app/tree_context.h"

namespace app {

// `test` and `makeimage` read no settings: they need no credentials and
// ignore --config.
std::unique_ptr<cli::Command> NewTestCommand(const CommandFunctions& functions);
std::unique_ptr<cli::Command> NewMakeImageCommand(const CommandFunctions& functions);
std::unique_ptr<cli::Command> NewUploadCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewPySDKCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewPySDKInitCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewPySDKPackCommand(TreeContext& tree);

}  // namespace app
