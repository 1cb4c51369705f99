/*
 * Connects the service commands to the core operations through two interfaces, so that another
 * platform can take the place of the real one. A command asks CurrentServicePlatform for the
 * platform, gets a ServiceCalls from its NewRequest and makes its calls on that; here they go to
 * the core functions with the one request the object owns. The current platform is a process-wide
 * pointer without a lock, which ScopedServicePlatform swaps for its own lifetime, so swaps must
 * not run alongside other threads that use it.
 */
#include "vemocmd/service_calls.h"

#include "vemocmd/core/operations.h"
#include "vemocmd/core/request.h"

namespace vemocmd {
namespace {

// The operations over one request object of the configured mode.
class CoreCalls : public ServiceCalls {
 public:
  // Takes over the request, which must not be null, because the methods dereference it without a
  // check.
  explicit CoreCalls(std::unique_ptr<core::Request> request) : request_(std::move(request)) {}

  base::Result<util::JQ> CreateService(const std::string& content) override {
    return core::CreateServiceRequest(*request_, content);
  }
  base::Result<util::JQ> UpdateService(const std::string& name, const std::string& region,
                                       const std::string& config) override {
    return core::UpdateServiceRequest(*request_, name, region, config);
  }
  // Sort and filter are both strings, so swapping them would still compile; the order here has to
  // match the core function's.
  base::Result<util::JQ> ListService(const std::string& sort, const std::string& filter) override {
    return core::ListServiceRequest(*request_, sort, filter);
  }
  base::Result<util::JQ> GetCACert() override { return core::GetCACertRequest(*request_); }
  base::Result<util::JQ> DescService(const std::string& name, const std::string& region) override {
    return core::DescServiceRequest(*request_, name, region);
  }
  base::Result<util::JQ> DeleteService(const std::string& name,
                                       const std::string& region) override {
    return core::DeleteServiceRequest(*request_, name, region);
  }
  base::Result<util::JQ> StartService(const std::string& name, const std::string& region) override {
    return core::StartServiceRequest(*request_, name, region);
  }
  base::Result<util::JQ> StopService(const std::string& name, const std::string& region) override {
    return core::StopServiceRequest(*request_, name, region);
  }
  base::Result<util::JQ> ShowWorkers(const std::string& name, const std::string& region) override {
    return core::ShowWorkersRequest(*request_, name, region);
  }
  base::Result<util::JQ> SetVersion(const std::string& name, const std::string& region,
                                    const std::string& version) override {
    return core::SetVersionRequest(*request_, name, region, version);
  }
  base::Result<util::JQ> ReleaseService(const std::string& name, const std::string& region,
                                        int64_t weight) override {
    return core::ReleaseServiceRequest(*request_, name, region, weight);
  }
  // One ratio goes out with the whole list of targets; there is no ratio for a single target.
  base::Result<util::JQ> MirrorService(const std::string& name, const std::string& region,
                                       const std::vector<std::string>& targets,
                                       int64_t ratio) override {
    return core::MirrorServiceRequest(*request_, name, region, targets, ratio);
  }
  base::Result<util::JQ> AutoScaleService(const std::string& name, const std::string& region,
                                          const std::string& content) override {
    return core::AutoScaleServiceRequest(*request_, name, region, content);
  }
  base::Result<util::JQ> DeleteScaleService(const std::string& name,
                                            const std::string& region) override {
    return core::DeleteScaleServiceRequest(*request_, name, region);
  }
  base::Result<util::JQ> SyncService(const std::string& name, const std::string& region) override {
    return core::SyncServiceRequest(*request_, name, region);
  }
  // The line count and the time bound share the type int64_t, so the compiler would not notice if
  // tail and before changed places on the way through.
  base::Result<util::JQ> DescServiceLogs(const std::string& name, const std::string& region,
                                         const std::string& instance, const std::string& container,
                                         int64_t tail, int64_t before, bool previous) override {
    return core::DescServiceLogsRequest(*request_, name, region, instance, container, tail, before,
                                        previous);
  }
  // The instance names travel as the one string the caller gave; nothing is split or checked here.
  base::Result<util::JQ> DeleteServiceWorker(const std::string& name, const std::string& region,
                                             const std::string& instances) override {
    return core::DeleteServiceWorkerRequest(*request_, name, region, instances);
  }

  // The error goes to the same request object that made the calls, so a caller should translate it
  // with the ServiceCalls it came from.
  base::Error HandleError(const base::Error& error) override {
    return request_->HandleError(error);
  }
  // The cast gives callers of the interface a plain int, so they need not know the type that the
  // core request returns.
  int GetErrorCode(const base::Error& error) override {
    return static_cast<int>(request_->GetErrorCode(error));
  }

 private:
  std::unique_ptr<core::Request> request_;
};

class CorePlatform : public ServicePlatform {
 public:
  base::Result<std::unique_ptr<ServiceCalls>> NewRequest(
      const settings::RootConfiguration& settings) override {
    // A failure to make the request is passed on unchanged. CoreCalls is therefore built only
    // around a request that was made.
    base::Result<std::unique_ptr<core::Request>> request = core::NewRequest(settings);
    if (!request) return base::Fail(request.error());
    return std::make_unique<CoreCalls>(std::move(*request));
  }
  std::string GetCurrentRegion(const settings::RootConfiguration& settings) override {
    return core::GetCurrentRegion(settings);
  }
};

// Returns a reference to the pointer itself, so that callers can replace it as well as read it.
// Both statics are set up on the first call, which makes the core platform the default without
// depending on the order in which other files initialise their globals.
ServicePlatform*& Installed() {
  static CorePlatform core_platform;
  static ServicePlatform* platform = &core_platform;
  return platform;
}

}  // namespace

// The reference names the platform installed at this moment; one kept across a swap still leads to
// the earlier platform.
ServicePlatform& CurrentServicePlatform() { return *Installed(); }

// The member initialiser saves the old pointer before the body overwrites it. Only the address is
// kept, so the given platform must outlive this object.
ScopedServicePlatform::ScopedServicePlatform(ServicePlatform& platform) : previous_(Installed()) {
  Installed() = &platform;
}

// Restores what was installed at construction, so nested scopes must end in reverse order: with B
// set inside A, ending B brings back A, and ending A brings back the default.
ScopedServicePlatform::~ScopedServicePlatform() { Installed() = previous_; }

}  // namespace vemocmd
