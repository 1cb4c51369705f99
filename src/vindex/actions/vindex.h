// The vector-index command group `vindex` (alias `vidx`).
#pragma once

#include <memory>

#include "cli/command.h"
#include "cmd/vemocmd/app/options/options.h"
#include "util/viper/viper.h"

namespace vindex {

// The group with its sub-tree. The run functions fill `settings` from
// `store`; both must outlive the command.
std::unique_ptr<cli::Command> NewVIndexCommand(viper::Viper& store,
                                               app::RootConfiguration& settings);

}  // namespace vindex
