// The `config` command (alias `cfg`): writes the tool's configuration file.
#pragma once

#include <memory>

#include "cli/command.h"

namespace app {

// The command with its own copy of the eight root flags. Its run function
// makes a store of its own, reads the current file, lays the flags given after
// the word `config` over it and writes every setting to "$HOME/.vemo/config"
// (directory mode 0700, file mode 0600). A failed write is reported and the
// status stays 0.
std::unique_ptr<cli::Command> NewConfigCommand();

}  // namespace app
