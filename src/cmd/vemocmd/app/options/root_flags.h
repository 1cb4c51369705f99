// The eight root flags, bound to the fields of the root settings.
#pragma once

#include "cli/flag.h"
#include "vemocmd/settings/root_configuration.h"

namespace app {

// Registers the eight root flags on flags, each bound to its field; the
// record must outlive the flag set. The parser writes the flags given into
// the fields; ParseConfigFromViper later overwrites the six bound ones.
void AddFlags(cli::FlagSet& flags, settings::RootConfiguration& config);

}  // namespace app
