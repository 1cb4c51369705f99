#include "vemocmd/argument.h"

#include "vemocmd/core/operations.h"

namespace vemocmd {

console::NameAndRegion SplitArgument(const settings::RootConfiguration& settings,
                                     const std::string& argument) {
  // The argument is the whole name when the region is asked for.
  return console::GetNameAndRegion(argument,
                                   [&] { return core::GetCurrentRegionFor(settings, argument); });
}

}  // namespace vemocmd
