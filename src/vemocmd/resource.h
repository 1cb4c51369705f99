// The resource-group commands: what the members of `resource` do.
//
// Each takes the settings filled from the configuration store, the command's
// flag record where it has one and the positional arguments, prints on
// standard output and returns an error whose text the caller prints as the
// FAILED line. A resource argument is "cluster/name" or a bare name. Run on
// the tool's one thread.
#pragma once

#include <string>

#include "base/error.h"
#include "vemocmd/settings/command_configurations.h"
#include "vemocmd/settings/root_configuration.h"

namespace vemocmd {

base::Result<void> ListResource(const settings::RootConfiguration& settings);
base::Result<void> DescribeResource(const settings::RootConfiguration& settings,
                                    const std::string& resource);
base::Result<void> ListResourceInstances(const settings::RootConfiguration& settings,
                                         const std::string& resource);

// Creates instances (and the group when it does not exist) from a
// configuration given as JSON text or a file name.
base::Result<void> CreateResourceInstances(const settings::RootConfiguration& settings,
                                           const std::string& resource_config);
// Deletes instances given as a comma-separated list of names.
base::Result<void> DeleteResourceInstances(
    const settings::RootConfiguration& settings,
    const settings::ResourceInstanceDeleteConfiguration& config, const std::string& resource,
    const std::string& instances);
base::Result<void> DeleteResource(const settings::RootConfiguration& settings,
                                  const settings::ResourceDeleteConfiguration& config,
                                  const std::string& resource);
// Creates or deletes the group's direct network access, then waits; a status
// that holds "Error" fails with the group's message.
base::Result<void> ResourceNetworkModify(const settings::RootConfiguration& settings,
                                         const settings::ResourceNetworkConfiguration& config,
                                         const std::string& resource);

}  // namespace vemocmd
