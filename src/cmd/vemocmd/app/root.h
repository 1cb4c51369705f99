// The root command of vemocmd and the tree below it.
#pragma once

#include <memory>

#include "cli/command.h"
#include "cmd/vemocmd/app/command_functions.h"

namespace app {

// The root command `vemocmd` with its flags and the whole tree, whose run
// functions call `functions`. Run without a sub-command it prints the version
// (-v) or its usage. The DEBUG-only commands are added when DEBUG is non-empty
// now; the root's configuration store reads the configuration file now.
std::unique_ptr<cli::Command> NewVemoCommand(
    const CommandFunctions& functions = RealCommandFunctions());

}  // namespace app
