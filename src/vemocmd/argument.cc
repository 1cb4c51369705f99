#include "vemocmd/argument.h"

#include "vemocmd/core/operations.h"

namespace vemocmd {

NameAndRegion SplitArgument(const settings::RootConfiguration& settings,
                            const std::string& argument) {
  return GetNameAndRegion(argument, [&] { return core::GetCurrentRegion(settings); });
}

}  // namespace vemocmd
