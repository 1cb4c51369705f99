#include "vemocmd/service_calls.h"

namespace vemocmd {
namespace {

// Until the platform requests are built, every request fails with this text.
class PendingPlatform : public ServicePlatform {
 public:
  base::Result<std::unique_ptr<ServiceCalls>> NewRequest(const app::RootConfiguration&) override {
    return base::Fail(base::ErrorKind::kUnknown, "platform requests are not available yet");
  }
  std::string GetCurrentRegion(const app::RootConfiguration&) override { return "default"; }
};

ServicePlatform*& Installed() {
  static PendingPlatform pending;
  static ServicePlatform* platform = &pending;
  return platform;
}

}  // namespace

ServicePlatform& CurrentServicePlatform() { return *Installed(); }

ScopedServicePlatform::ScopedServicePlatform(ServicePlatform& platform) : previous_(Installed()) {
  Installed() = &platform;
}

ScopedServicePlatform::~ScopedServicePlatform() { Installed() = previous_; }

}  // namespace vemocmd
