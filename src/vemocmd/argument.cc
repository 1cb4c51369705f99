#include "vemocmd/argument.h"

#include "vemocmd/core/operations.h"

namespace vemocmd {

console::NameAndRegion SplitArgument(const settings::RootConfiguration& settings,
                                     const std::string& argument) {
  return console::GetNameAndRegion(argument, [&] { return core::GetCurrentRegion(settings); });
}

}  // namespace vemocmd
