// The split of a "region/name" (or "cluster/name") argument that asks the
// platform for the current region when the argument names none.
#pragma once

#include <string>

#include "vemocmd/console/interaction.h"
#include "vemocmd/settings/root_configuration.h"

namespace vemocmd {

console::NameAndRegion SplitArgument(const settings::RootConfiguration& settings,
                                     const std::string& argument);

}  // namespace vemocmd
