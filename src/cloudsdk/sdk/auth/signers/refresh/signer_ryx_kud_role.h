// Signs with the temporary key of the access-management role bound to the
// virtual machine, read from the instance metadata service and read again
// before it runs out. Takes no lock: one signer serves one task at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cloudsdk/sdk/auth/credentials/credentials.h"
#include "cloudsdk/sdk/auth/signers/refresh/credential_updater.h"
#include "cloudsdk/sdk/auth/signers/signers.h"

namespace cloudsdk::signers {

class RyxKudRoleSigner : public Signer {
 public:
  RyxKudRoleSigner(std::shared_ptr<credentials::RyxKudRoleCredential> credential,
                   CommonApi commonApi);

  base::Result<std::string> GetAccessKeyId() override;
  std::optional<utils::StringMap> GetExtraParam() override;
  std::string GetName() override { return "HMAC-SHA1"; }
  std::string GetType() override { return ""; }
  std::string GetVersion() override { return "1.0"; }
  base::Result<std::string> Sign(std::string_view stringToSign,
                                 std::string_view secretSuffix) override;

  std::shared_ptr<const SessionCredential> GetSessionCredential() const {
    return sessionCredential_;
  }
  credentialUpdater& updater() { return updater_; }

 private:
  base::Result<void> ensureCredential();
  base::Result<std::shared_ptr<requests::CommonRequest>> buildCommonRequest();
  base::Result<std::shared_ptr<responses::CommonResponse>> refreshApi(
      const std::shared_ptr<requests::CommonRequest>& request);
  base::Result<void> refreshCredential(const responses::CommonResponse& response);

  credentialUpdater updater_;
  std::shared_ptr<const SessionCredential> sessionCredential_;
  std::shared_ptr<credentials::RyxKudRoleCredential> credential_;
  CommonApi commonApi_;
};

std::shared_ptr<RyxKudRoleSigner> NewRyxKudRoleSigner(
    std::shared_ptr<credentials::RyxKudRoleCredential> credential, CommonApi commonApi);

}  // namespace cloudsdk::signers
