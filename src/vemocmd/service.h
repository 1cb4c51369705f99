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
#include "cmd/vemocmd/app/options/command_options.h"
#include "cmd/vemocmd/app/options/options.h"

namespace vemocmd {

// Creates a service from a job configuration (JSON text or a file name).
base::Result<void> Create(const app::RootConfiguration& settings,
                          const app::CreateConfiguration& config, const std::string& job_config);
// Updates an existing service.
base::Result<void> Modify(const app::RootConfiguration& settings,
                          const app::UpdateConfiguration& config, const std::string& service);

base::Result<void> Delete(const app::RootConfiguration& settings,
                          const app::DeleteConfiguration& config, const std::string& service);
base::Result<void> Stop(const app::RootConfiguration& settings,
                        const app::StopConfiguration& config, const std::string& service);
base::Result<void> Start(const app::RootConfiguration& settings,
                         const app::StartConfiguration& config, const std::string& service);
// Switches the service to the version with that id.
base::Result<void> Version(const app::RootConfiguration& settings,
                           const app::VersionConfiguration& config, const std::string& service,
                           const std::string& version);
base::Result<void> Release(const app::RootConfiguration& settings,
                           const app::ReleaseConfiguration& config, const std::string& service);
base::Result<void> Mirror(const app::RootConfiguration& settings,
                          const app::MirrorConfiguration& config, const std::string& service);
base::Result<void> AutoScaler(const app::RootConfiguration& settings,
                              const app::AutoScalerConfig& config, const std::string& service);
// Removes a scaler; of the record only Force is read.
base::Result<void> AutoScalerDelete(const app::RootConfiguration& settings,
                                    const app::DeleteConfiguration& config,
                                    const std::string& scaler);
// Deletes workers given as a comma-separated list of instance names.
base::Result<void> DeleteServiceWorkers(const app::RootConfiguration& settings,
                                        const app::DeleteWorkersConfiguration& config,
                                        const std::string& service, const std::string& instances);
// Repairs a service left incomplete by a server problem.
base::Result<void> Sync(const app::RootConfiguration& settings, const std::string& service);

base::Result<void> Desc(const app::RootConfiguration& settings, const std::string& service);
base::Result<void> List(const app::RootConfiguration& settings,
                        const app::ListConfiguration& config);
// The workers of a service.
base::Result<void> Worker(const app::RootConfiguration& settings, const std::string& service);
// The log lines of one service instance.
base::Result<void> DescServiceLogs(const app::RootConfiguration& settings,
                                   const app::LogConfiguration& config, const std::string& service,
                                   const std::string& instance);
// The platform's CA certificate.
base::Result<void> GetCACert(const app::RootConfiguration& settings);

}  // namespace vemocmd
