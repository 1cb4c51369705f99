// The task commands: what the members of `task` do.
//
// Each takes the settings filled from the configuration store, the command's
// flag record where it has one and the positional arguments, prints on
// standard output and returns an error whose text the caller prints as the
// FAILED line. A task argument is "region/name" or a bare name. Run on the
// tool's one thread.
#pragma once

#include <string>

#include "base/error.h"
#include "vemocmd/settings/command_configurations.h"
#include "vemocmd/settings/root_configuration.h"

namespace vemocmd {

// Creates a task from a job description (JSON text or a file name) and
// follows it until it ends; a failed task fails with "Task failed: " and its
// result, or its message when it has none.
base::Result<void> TaskCreate(const settings::RootConfiguration& settings,
                              const std::string& job_config);
base::Result<void> TaskDesc(const settings::RootConfiguration& settings, const std::string& task);
// The record's sort and filter reach no request.
base::Result<void> TaskList(const settings::RootConfiguration& settings,
                            const settings::ListConfiguration& config);
// Of the record only Force is read.
base::Result<void> TaskDelete(const settings::RootConfiguration& settings,
                              const settings::DeleteConfiguration& config, const std::string& task);

}  // namespace vemocmd
