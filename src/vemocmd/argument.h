// The split of a "region/name" (or "cluster/name") argument that asks the
// platform for the current region when the argument names none.
#pragma once

#include <string>

#include "cmd/vemocmd/app/options/options.h"
#include "vemocmd/interaction.h"

namespace vemocmd {

NameAndRegion SplitArgument(const app::RootConfiguration& settings, const std::string& argument);

}  // namespace vemocmd
