// The local tools the command tree reaches: a service description run in
// local containers, an image built from it, a file uploaded to the object
// storage, a Python SDK environment packed.
//
// Each returns an error whose text the caller prints as the FAILED line. They
// run on the tool's thread and may start background tasks of their own.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "vemocmd/settings/command_configurations.h"
#include "vemocmd/settings/root_configuration.h"

namespace vemocmd {

// How a local run ended: the serving container's id, or the status an
// interrupt asks the process to end with.
struct LocalRunEnd {
  std::string ContainerId;
  // Set after an interrupt: the caller ends the process with it at once, as a
  // step of the run may still be waiting on a command then.
  std::optional<int> InterruptStatus;
};

// Runs the service description (JSON text, or else a JSON file name) in local
// containers and returns the serving container's id. A Port below 1 is
// replaced in `config` by a random port from 4000 to 7999. Without
// make_image it follows the container's log and returns only after an
// interrupt, which removes the container and asks for status 0. With
// make_image it builds an image from the container (and pushes it with
// Push) and returns; an interrupt then asks for status 130, as no image was
// made. SIGTERM and SIGHUP ask for 128 and the signal's number. An interrupt
// also removes the data directory unless Keep is set, and the private copy of
// the job handed to the container.
base::Result<LocalRunEnd> Test(settings::TestConfiguration& config, const std::string& job_config,
                               bool make_image);

// Uploads the source to the storage the platform grants: a file or a
// directory tree through the object-storage command library when the grant
// holds a security token, else one file to an S3-compatible store. The object
// is named after the source's last element, or after the source as given
// with KeepDirectoryPath.
base::Result<void> Upload(const settings::RootConfiguration& settings,
                          const settings::UploadConfiguration& config, const std::string& source);

// Drops ENV/share and the static libraries of ENV/lib, packs the directory's
// entries into "<directory>.tar.gz" beside it with `tar`, then uploads the
// archive when UploadPackage is set.
base::Result<void> PackPythonSDK(const settings::RootConfiguration& settings,
                                 const settings::PySDKPackConfiguration& config,
                                 const std::string& directory);

// Fails with "Only linux os is supported now": preparing an environment is
// not offered.
base::Result<void> InitPythonSDK(const settings::RootConfiguration& settings,
                                 const std::string& directory);

}  // namespace vemocmd
