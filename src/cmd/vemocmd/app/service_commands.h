// The top-level service commands, `autoscale` with `remove`, and the group
// `env`.
#pragma once

#include <memory>

#include "cli/command.h"
#include "cmd/vemocmd/app/tree_context.h"

namespace app {

std::unique_ptr<cli::Command> NewCreateCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewDeleteCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewUpdateCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewStopCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewStartCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewDescCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewListCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewVersionCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewReleaseCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewMirrorCommand(TreeContext& tree);
// `autoscale` runs for a service, and `autoscale remove` (rm) for a scaler.
std::unique_ptr<cli::Command> NewAutoScalerCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewAutoScalerDelCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewWorkerCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewLogsCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewDeleteWorkersCommand(TreeContext& tree);
// The group `env` with `certification`.
std::unique_ptr<cli::Command> NewGetEnvCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewGetCertCommand(TreeContext& tree);
std::unique_ptr<cli::Command> NewSyncCommand(TreeContext& tree);

}  // namespace app
