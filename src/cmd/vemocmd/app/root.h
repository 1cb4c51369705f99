// The root command of vemocmd and the tree below it.
#pragma once

#include <memory>

#include "cli/command.h"

namespace app {

// The root command `vemocmd` with its flags and sub-commands. Run without a
// sub-command it prints the version (-v) or its usage.
std::unique_ptr<cli::Command> NewVemoCommand();

}  // namespace app
