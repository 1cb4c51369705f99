// Signs with the temporary key of the access-management role bound to the
// virtual machine, read from the instance metadata service and read again
// before it runs out. Takes no lock: one signer serves one task at a time.
#pragma once

#include <memory>

#include "cloudsdk/sdk/auth/credentials/credentials.h"
#include "cloudsdk/sdk/auth/signers/refresh/refreshing_signer.h"

namespace cloudsdk::signers {

class RyxKudRoleSigner : public RefreshingSigner {
 public:
  RyxKudRoleSigner(std::shared_ptr<credentials::RyxKudRoleCredential> credential,
                   CommonApi commonApi);

 private:
  // None: the key is read with a plain metadata request.
  base::Result<std::shared_ptr<requests::CommonRequest>> buildCommonRequest() override;
  base::Result<std::shared_ptr<responses::CommonResponse>> refreshApi(
      const std::shared_ptr<requests::CommonRequest>& request) override;
  base::Result<void> refreshCredential(const responses::CommonResponse& response) override;

  std::shared_ptr<credentials::RyxKudRoleCredential> credential_;
};

std::shared_ptr<RyxKudRoleSigner> NewRyxKudRoleSigner(
    std::shared_ptr<credentials::RyxKudRoleCredential> credential, CommonApi commonApi);

}  // namespace cloudsdk::signers
