// Signs with the temporary key of an assumed role, obtained from the
// security-token service's "AssumeRole" with a long-term access key and
// obtained again before it runs out. Takes no lock: one signer serves one
// task at a time.
#pragma once

#include <memory>
#include <string>

#include "cloudsdk/sdk/auth/credentials/credentials.h"
#include "cloudsdk/sdk/auth/signers/refresh/refreshing_signer.h"

namespace cloudsdk::signers {

class KudRoleArnSigner : public RefreshingSigner {
 public:
  KudRoleArnSigner(std::shared_ptr<credentials::KudRoleArnCredential> credential,
                   CommonApi commonApi);

  const std::string& roleSessionName() const { return roleSessionName_; }

 private:
  base::Result<std::shared_ptr<requests::CommonRequest>> buildCommonRequest() override;
  base::Result<std::shared_ptr<responses::CommonResponse>> refreshApi(
      const std::shared_ptr<requests::CommonRequest>& request) override;
  base::Result<void> refreshCredential(const responses::CommonResponse& response) override;

  std::string roleSessionName_;
  std::shared_ptr<credentials::KudRoleArnCredential> credential_;
};

// The signer, or "SDK.InvalidParam" when the session duration is outside 900
// to 3600 seconds (0 or less means 3600).
base::Result<std::shared_ptr<KudRoleArnSigner>> NewKudRoleArnSigner(
    std::shared_ptr<credentials::KudRoleArnCredential> credential, CommonApi commonApi);

// The prefix of a generated role session name.
inline constexpr const char* kDefaultRoleSessionNamePrefix = "corvanacloud-sdk-cpp-";

}  // namespace cloudsdk::signers
