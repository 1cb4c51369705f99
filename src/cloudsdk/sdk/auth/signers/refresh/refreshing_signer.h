// What the three refreshing signers share: a temporary key (the session)
// fetched on first use and again when its updater says it is due, and the
// HMAC-SHA1 answers made with it. Each signer says, through the three
// operations it binds into its updater, how its key is requested and read.
// Takes no lock: one signer serves one task at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cloudsdk/sdk/auth/signers/refresh/credential_updater.h"
#include "cloudsdk/sdk/auth/signers/signers.h"

namespace cloudsdk::signers {

class RefreshingSigner : public Signer {
 public:
  RefreshingSigner(const RefreshingSigner&) = delete;
  RefreshingSigner& operator=(const RefreshingSigner&) = delete;

  // The session's access key id, the session fetched first when missing or
  // due; a signer left without a session says so instead of letting an
  // unsigned request out.
  base::Result<std::string> GetAccessKeyId() override;
  // "SecurityToken" of the session (fetched first when due), or an empty map
  // for a session without a token. A failed fetch shows in the
  // GetAccessKeyId that follows, which fetches again.
  std::optional<utils::StringMap> GetExtraParam() override;
  std::string GetName() override { return "HMAC-SHA1"; }
  std::string GetType() override { return ""; }
  std::string GetVersion() override { return "1.0"; }
  // HMAC-SHA1 keyed with the session's secret and the suffix.
  base::Result<std::string> Sign(std::string_view stringToSign,
                                 std::string_view secretSuffix) override;

  // Runs the updater when there is no session or it is due.
  base::Result<void> ensureCredential();
  std::shared_ptr<const SessionCredential> GetSessionCredential() const {
    return sessionCredential_;
  }
  credentialUpdater& updater() { return updater_; }

 protected:
  // `prefix` starts the signer's own error texts; the updater starts with a
  // lifetime of `expiration` seconds and calls the three operations below.
  RefreshingSigner(std::string prefix, int64_t expiration, CommonApi commonApi);

  virtual base::Result<std::shared_ptr<requests::CommonRequest>> buildCommonRequest() = 0;
  virtual base::Result<std::shared_ptr<responses::CommonResponse>> refreshApi(
      const std::shared_ptr<requests::CommonRequest>& request) = 0;
  virtual base::Result<void> refreshCredential(const responses::CommonResponse& response) = 0;

  const std::string& prefix() const { return prefix_; }

  credentialUpdater updater_;
  std::shared_ptr<const SessionCredential> sessionCredential_;
  CommonApi commonApi_;

 private:
  base::Error noSession() const;

  std::string prefix_;
};

// A session lifetime in seconds: 900 to 3600 stand, 0 or less means 3600,
// anything else is "SDK.InvalidParam" with `message`.
base::Result<int64_t> SessionLifetime(int64_t duration, std::string_view message);

// A signer of kind S over the credential, whose session duration (the
// lifetime S starts with) SessionLifetime checks and settles.
template <class S, class Credential>
base::Result<std::shared_ptr<S>> NewWithSessionLifetime(std::shared_ptr<Credential> credential,
                                                        CommonApi commonApi,
                                                        std::string_view message) {
  auto signer = std::make_shared<S>(std::move(credential), std::move(commonApi));
  base::Result<int64_t> lifetime = SessionLifetime(signer->updater().credentialExpiration, message);
  if (!lifetime) return base::Fail(lifetime.error());
  signer->updater().credentialExpiration = *lifetime;
  return signer;
}

// A request to the security-token service (version 2015-04-01) for `action`,
// in the scheme of the refresh settings.
std::shared_ptr<requests::CommonRequest> NewStsRequest(const std::string& action);

}  // namespace cloudsdk::signers
