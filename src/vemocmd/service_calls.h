// The platform as the service commands see it: one request object of the
// configured authentication mode, reduced to the operations they send.
//
// Every command makes a fresh ServiceCalls for each call and for each step
// of a wait (CurrentServicePlatform().NewRequest), so every poll carries its
// own request id and token. The real platform sends the REST requests of the
// configured mode; tests install a scripted one with ScopedServicePlatform.
// An object is used by one thread and performs one operation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "util/jq.h"
#include "vemocmd/settings/root_configuration.h"

namespace vemocmd {

class ServiceCalls {
 public:
  virtual ~ServiceCalls() = default;

  // Each sends its operation once and returns the reply, or the error of the
  // request's mode. Those marked "id" print the "[RequestId]: " line.
  virtual base::Result<util::JQ> CreateService(const std::string& content) = 0;  // id
  virtual base::Result<util::JQ> UpdateService(const std::string& name, const std::string& region,
                                               const std::string& config) = 0;  // id
  virtual base::Result<util::JQ> ListService(const std::string& sort,
                                             const std::string& filter) = 0;  // id
  virtual base::Result<util::JQ> GetCACert() = 0;                             // id
  virtual base::Result<util::JQ> DescService(const std::string& name,
                                             const std::string& region) = 0;
  virtual base::Result<util::JQ> DeleteService(const std::string& name,
                                               const std::string& region) = 0;  // id
  virtual base::Result<util::JQ> StartService(const std::string& name,
                                              const std::string& region) = 0;  // id
  virtual base::Result<util::JQ> StopService(const std::string& name,
                                             const std::string& region) = 0;  // id
  virtual base::Result<util::JQ> ShowWorkers(const std::string& name,
                                             const std::string& region) = 0;  // id
  virtual base::Result<util::JQ> SetVersion(const std::string& name, const std::string& region,
                                            const std::string& version) = 0;  // id
  virtual base::Result<util::JQ> ReleaseService(const std::string& name, const std::string& region,
                                                int64_t weight) = 0;  // id
  virtual base::Result<util::JQ> MirrorService(const std::string& name, const std::string& region,
                                               const std::vector<std::string>& targets,
                                               int64_t ratio) = 0;  // id
  virtual base::Result<util::JQ> AutoScaleService(const std::string& name,
                                                  const std::string& region,
                                                  const std::string& content) = 0;  // id
  virtual base::Result<util::JQ> DeleteScaleService(const std::string& name,
                                                    const std::string& region) = 0;
  virtual base::Result<util::JQ> SyncService(const std::string& name,
                                             const std::string& region) = 0;  // id
  virtual base::Result<util::JQ> DescServiceLogs(const std::string& name, const std::string& region,
                                                 const std::string& instance,
                                                 const std::string& container, int64_t tail,
                                                 int64_t before, bool previous) = 0;  // id
  virtual base::Result<util::JQ> DeleteServiceWorker(const std::string& name,
                                                     const std::string& region,
                                                     const std::string& instances) = 0;  // id

  // Prints the request id an error of this mode carries and reduces it to
  // its message; other errors pass unchanged.
  virtual base::Error HandleError(const base::Error& error) = 0;
  // The status an error of this mode carries, -1 for any other.
  virtual int GetErrorCode(const base::Error& error) = 0;
};

class ServicePlatform {
 public:
  virtual ~ServicePlatform() = default;
  virtual base::Result<std::unique_ptr<ServiceCalls>> NewRequest(
      const settings::RootConfiguration& settings) = 0;
  // The platform's current region; "default" when it cannot be asked.
  virtual std::string GetCurrentRegion(const settings::RootConfiguration& settings) = 0;
};

ServicePlatform& CurrentServicePlatform();

// Replaces the platform for the guard's lifetime (tests only).
class ScopedServicePlatform {
 public:
  explicit ScopedServicePlatform(ServicePlatform& platform);
  ~ScopedServicePlatform();
  ScopedServicePlatform(const ScopedServicePlatform&) = delete;
  ScopedServicePlatform& operator=(const ScopedServicePlatform&) = delete;

 private:
  ServicePlatform* previous_;
};

}  // namespace vemocmd
