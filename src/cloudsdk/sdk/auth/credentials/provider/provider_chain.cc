/*
 * Asks providers in order and stops at the first one that gives a credential or an error; nullptr
 * passes the turn on.
 */
#include "cloudsdk/sdk/auth/credentials/provider/provider.h"

namespace cloudsdk::provider {

base::Result<CredentialPtr> ProviderChain::Resolve() const {
  for (const auto& provider : Providers) {
    auto credential = provider->Resolve();
    // Returned unchanged, so a later provider cannot hide a broken earlier one.
    if (!credential) return credential;
    if (*credential) return credential;
  }
  return base::Fail(base::ErrorKind::kNotFound, "No credential found");
}

std::shared_ptr<ProviderChain> NewProviderChain(std::vector<std::shared_ptr<Provider>> providers) {
  return std::make_shared<ProviderChain>(std::move(providers));
}

const std::shared_ptr<EnvProvider> ProviderEnv = std::make_shared<EnvProvider>();
const std::shared_ptr<ProfileProvider> ProviderProfile = NewProfileProvider("default");
const std::shared_ptr<InstanceCredentialsProvider> ProviderInstance =
    std::make_shared<InstanceCredentialsProvider>();
// Must stay below the three providers: the list copies their pointers, which are still null before
// their own initialisers run.
const std::shared_ptr<ProviderChain> DefaultChain =
    NewProviderChain({ProviderEnv, ProviderProfile, ProviderInstance});

}  // namespace cloudsdk::provider
