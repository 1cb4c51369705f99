// Credential providers: find a credential record outside the program's own
// settings (environment variables, a section of the INI credentials file,
// the instance metadata service), and a chain that asks providers in order.
//
// Resolve gives a credential (found), nullptr (this source is not
// configured: ask the next one) or an error (configured but unusable: a
// chain stops here). Providers keep no state; the package values are set at
// start-up only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "cloudsdk/sdk/auth/credentials/credentials.h"

namespace cloudsdk::provider {

using CredentialPtr = std::shared_ptr<credentials::Credential>;

inline constexpr const char* ENVCredentialFile = "CORVANA_CLOUD_CREDENTIALS_FILE";
inline constexpr const char* ENVEcsMetadata = "CORVANA_CLOUD_RYX_METADATA";
inline constexpr const char* ENVAccessKeyID = "CORVANA_CLOUD_ACCESS_KEY_ID";
inline constexpr const char* ENVAccessKeySecret = "CORVANA_CLOUD_ACCESS_KEY_SECRET";
// The default credentials file; "~" is the home directory.
inline constexpr const char* PATHCredentialFile = "~/.corvanacloud/credentials";

class Provider {
 public:
  virtual ~Provider() = default;
  virtual base::Result<CredentialPtr> Resolve() const = 0;
};

class EnvProvider : public Provider {
 public:
  base::Result<CredentialPtr> Resolve() const override;
};

class ProfileProvider : public Provider {
 public:
  explicit ProfileProvider(std::string profile) : Profile(std::move(profile)) {}
  base::Result<CredentialPtr> Resolve() const override;
  std::string Profile;
};

class InstanceCredentialsProvider : public Provider {
 public:
  base::Result<CredentialPtr> Resolve() const override;
};

class ProviderChain : public Provider {
 public:
  explicit ProviderChain(std::vector<std::shared_ptr<Provider>> providers)
      : Providers(std::move(providers)) {}
  base::Result<CredentialPtr> Resolve() const override;
  std::vector<std::shared_ptr<Provider>> Providers;
};

std::shared_ptr<ProfileProvider> NewProfileProvider(std::string name = "default");
std::shared_ptr<ProviderChain> NewProviderChain(std::vector<std::shared_ptr<Provider>> providers);

// The default file path, or "" when no file is there.
base::Result<std::string> checkDefaultPath();

// The metadata fetch: the HTTP status and body of a GET, or the transport's error.
struct GetResult {
  int status = 0;
  std::string body;
};
// A plain HTTP GET with a time-out of one second, through the process-wide
// transport (base/http.h), which tests replace.
base::Result<GetResult> get(const std::string& url);

extern const std::shared_ptr<EnvProvider> ProviderEnv;
extern const std::shared_ptr<ProfileProvider> ProviderProfile;
extern const std::shared_ptr<InstanceCredentialsProvider> ProviderInstance;
extern const std::shared_ptr<ProviderChain> DefaultChain;

}  // namespace cloudsdk::provider
