// The service commands: what `create`, `update`, `delete`, `stop`, `start`,
// `version`, `release`, `mirror`, `autoscale`, `deleteworkers`, `sync`,
// `describe`, `list`, `showworkers`, `logs` and `env certification` do.
//
// Each takes the settings filled from the configuration store, the command's
// flag record where it has one and the positional arguments, talks to the
// platform, prints its result on standard output and returns an error whose
// text the caller prints as the FAILED line. A service or scaler argument is
// "region/name" or a bare name. Run on the tool's one thread.
#pragma once

#include <string>

#include "base/error.h"
#include "vemocmd/settings/command_configurations.h"
#include "vemocmd/settings/root_configuration.h"

namespace vemocmd {

// Creates a service from a job configuration (JSON text or a file name).
base::Result<void> Create(const settings::RootConfiguration& settings,
                          const settings::CreateConfiguration& config,
                          const std::string& job_config);
// Updates an existing service.
base::Result<void> Modify(const settings::RootConfiguration& settings,
                          const settings::UpdateConfiguration& config, const std::string& service);

base::Result<void> Delete(const settings::RootConfiguration& settings,
                          const settings::DeleteConfiguration& config, const std::string& service);
base::Result<void> Stop(const settings::RootConfiguration& settings,
                        const settings::StopConfiguration& config, const std::string& service);
base::Result<void> Start(const settings::RootConfiguration& settings,
                         const settings::StartConfiguration& config, const std::string& service);
// Switches the service to the version with that id.
base::Result<void> Version(const settings::RootConfiguration& settings,
                           const settings::VersionConfiguration& config, const std::string& service,
                           const std::string& version);
base::Result<void> Release(const settings::RootConfiguration& settings,
                           const settings::ReleaseConfiguration& config,
                           const std::string& service);
base::Result<void> Mirror(const settings::RootConfiguration& settings,
                          const settings::MirrorConfiguration& config, const std::string& service);
base::Result<void> AutoScaler(const settings::RootConfiguration& settings,
                              const settings::AutoScalerConfig& config, const std::string& service);
// Removes a scaler; of the record only Force is read.
base::Result<void> AutoScalerDelete(const settings::RootConfiguration& settings,
                                    const settings::DeleteConfiguration& config,
                                    const std::string& scaler);
// Deletes workers given as a comma-separated list of instance names.
base::Result<void> DeleteServiceWorkers(const settings::RootConfiguration& settings,
                                        const settings::DeleteWorkersConfiguration& config,
                                        const std::string& service, const std::string& instances);
// Repairs a service left incomplete by a server problem.
base::Result<void> Sync(const settings::RootConfiguration& settings, const std::string& service);

base::Result<void> Desc(const settings::RootConfiguration& settings, const std::string& service);
base::Result<void> List(const settings::RootConfiguration& settings,
                        const settings::ListConfiguration& config);
// The workers of a service.
base::Result<void> Worker(const settings::RootConfiguration& settings, const std::string& service);
// The log lines of one service instance.
base::Result<void> DescServiceLogs(const settings::RootConfiguration& settings,
                                   const settings::LogConfiguration& config,
                                   const std::string& service, const std::string& instance);
// The platform's CA certificate.
base::Result<void> GetCACert(const settings::RootConfiguration& settings);

}  // namespace vemocmd
