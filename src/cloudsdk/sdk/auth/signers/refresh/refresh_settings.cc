/*
 * Holds one process-wide settings value behind a mutex. Readers get a copy, so a later change does
 * not affect one already taken.
 */
#include "cloudsdk/sdk/auth/signers/refresh/refresh_settings.h"

#include <mutex>

namespace cloudsdk::signers {
namespace {

std::mutex& Mu() {
  static std::mutex mu;
  return mu;
}

RefreshSettings& Current() {
  static RefreshSettings settings;
  return settings;
}

}  // namespace

RefreshSettings GetRefreshSettings() {
  std::lock_guard lock(Mu());
  return Current();
}

void SetRefreshSettings(RefreshSettings settings) {
  std::lock_guard lock(Mu());
  Current() = std::move(settings);
}

std::string SecurityCredURL() {
  // Ends in a slash so that a role name can be appended directly.
  return GetRefreshSettings().metadata_base_url + "/latest/meta-data/kud/security-credentials/";
}

}  // namespace cloudsdk::signers
