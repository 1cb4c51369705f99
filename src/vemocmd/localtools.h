// The local tools the command tree reaches: a service description run in
// local containers, an image built from it, a file uploaded to the object
// storage, a Python SDK environment packed.
//
// Each returns an error whose text the caller prints as the FAILED line. They
// run on the tool's thread and may start background tasks of their own.
#pragma once

#include <string>

#include "base/error.h"
#include "vemocmd/settings/command_configurations.h"
#include "vemocmd/settings/root_configuration.h"

namespace vemocmd {

// Runs the service description (JSON text, or else a JSON file name) in local
// containers and returns the serving container's id. A Port below 1 is
// replaced in `config` by a random port from 4000 to 7999. Without
// make_image it follows the container's log and does not return: an
// interrupt removes the container and ends the process with status 0. With
// make_image it builds an image from the container (and pushes it with
// Push) and returns.
base::Result<std::string> Test(settings::TestConfiguration& config, const std::string& job_config,
                               bool make_image);

// Uploads the source file to the object storage with temporary credentials
// from the platform.
base::Result<void> Upload(const settings::RootConfiguration& settings,
                          const settings::UploadConfiguration& config, const std::string& source);

// Packs the directory into "<directory>.tar.gz" beside it, then uploads the
// archive when UploadPackage is set.
base::Result<void> PackPythonSDK(const settings::RootConfiguration& settings,
                                 const settings::PySDKPackConfiguration& config,
                                 const std::string& directory);

}  // namespace vemocmd
