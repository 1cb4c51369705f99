// Stand-ins until the commands are built: each fails with a text that says so.
#include "vemocmd/pending.h"
#include "vemocmd/service.h"

namespace vemocmd {

// The parameters have no names because nothing reads them. The arguments are therefore not
// checked, and no question is asked before the failure is returned.
base::Result<void> Create(const app::RootConfiguration&, const app::CreateConfiguration&,
                          const std::string&) {
  return NotAvailable("create");
}

// The text passed on is the command word "update", not the function's name.
base::Result<void> Modify(const app::RootConfiguration&, const app::UpdateConfiguration&,
                          const std::string&) {
  return NotAvailable("update");
}

// Returns at once, without the confirmation or the wait that a working delete has.
base::Result<void> Delete(const app::RootConfiguration&, const app::DeleteConfiguration&,
                          const std::string&) {
  return NotAvailable("delete");
}

base::Result<void> Stop(const app::RootConfiguration&, const app::StopConfiguration&,
                        const std::string&) {
  return NotAvailable("stop");
}

base::Result<void> Start(const app::RootConfiguration&, const app::StartConfiguration&,
                         const std::string&) {
  return NotAvailable("start");
}

// The version text is not parsed, so a valid and an invalid one give the same result.
base::Result<void> Version(const app::RootConfiguration&, const app::VersionConfiguration&,
                           const std::string&, const std::string&) {
  return NotAvailable("version");
}

// The weight is not range-checked here.
base::Result<void> Release(const app::RootConfiguration&, const app::ReleaseConfiguration&,
                           const std::string&) {
  return NotAvailable("release");
}

base::Result<void> Mirror(const app::RootConfiguration&, const app::MirrorConfiguration&,
                          const std::string&) {
  return NotAvailable("mirror");
}

base::Result<void> AutoScaler(const app::RootConfiguration&, const app::AutoScalerConfig&,
                              const std::string&) {
  return NotAvailable("autoscale");
}

// Two words, because removing a scaler is named as a subcommand of autoscale.
base::Result<void> AutoScalerDelete(const app::RootConfiguration&, const app::DeleteConfiguration&,
                                    const std::string&) {
  return NotAvailable("autoscale remove");
}

// Takes a service and its instances, and ignores both.
base::Result<void> DeleteServiceWorkers(const app::RootConfiguration&,
                                        const app::DeleteWorkersConfiguration&, const std::string&,
                                        const std::string&) {
  return NotAvailable("deleteworkers");
}

base::Result<void> Sync(const app::RootConfiguration&, const std::string&) {
  return NotAvailable("sync");
}

// Reported under the command word "describe".
base::Result<void> Desc(const app::RootConfiguration&, const std::string&) {
  return NotAvailable("describe");
}

base::Result<void> List(const app::RootConfiguration&, const app::ListConfiguration&) {
  return NotAvailable("list");
}

// Reported as "showworkers", the word for listing the workers of a service.
base::Result<void> Worker(const app::RootConfiguration&, const std::string&) {
  return NotAvailable("showworkers");
}

base::Result<void> DescServiceLogs(const app::RootConfiguration&, const app::LogConfiguration&,
                                   const std::string&, const std::string&) {
  return NotAvailable("logs");
}

// Takes the settings alone; the name passed on is again a command with its subcommand.
base::Result<void> GetCACert(const app::RootConfiguration&) {
  return NotAvailable("env certification");
}

}  // namespace vemocmd
