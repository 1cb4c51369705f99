// Signs with the temporary key of an assumed role, obtained from the
// security-token service's "AssumeRole" with a long-term access key and
// obtained again before it runs out. Takes no lock: one signer serves one
// task at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cloudsdk/sdk/auth/credentials/credentials.h"
#include "cloudsdk/sdk/auth/signers/refresh/credential_updater.h"
#include "cloudsdk/sdk/auth/signers/signers.h"

namespace cloudsdk::signers {

class KudRoleArnSigner : public Signer {
 public:
  KudRoleArnSigner(std::shared_ptr<credentials::KudRoleArnCredential> credential,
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
  const std::string& roleSessionName() const { return roleSessionName_; }
  credentialUpdater& updater() { return updater_; }

 private:
  friend std::pair<std::shared_ptr<KudRoleArnSigner>, base::Result<void>> NewKudRoleArnSigner(
      std::shared_ptr<credentials::KudRoleArnCredential>, CommonApi);

  base::Result<void> ensureCredential();
  base::Result<std::shared_ptr<requests::CommonRequest>> buildCommonRequest();
  base::Result<std::shared_ptr<responses::CommonResponse>> refreshApi(
      const std::shared_ptr<requests::CommonRequest>& request);
  base::Result<void> refreshCredential(const responses::CommonResponse& response);

  credentialUpdater updater_;
  std::string roleSessionName_;
  std::shared_ptr<const SessionCredential> sessionCredential_;
  std::shared_ptr<credentials::KudRoleArnCredential> credential_;
  CommonApi commonApi_;
};

// The signer, with "SDK.InvalidParam" beside it when the session duration
// is outside 900 to 3600 seconds (0 or less means 3600).
std::pair<std::shared_ptr<KudRoleArnSigner>, base::Result<void>> NewKudRoleArnSigner(
    std::shared_ptr<credentials::KudRoleArnCredential> credential, CommonApi commonApi);

// The prefix of a generated role session name.
inline constexpr const char* kDefaultRoleSessionNamePrefix = "corvanacloud-sdk-cpp-";

}  // namespace cloudsdk::signers
