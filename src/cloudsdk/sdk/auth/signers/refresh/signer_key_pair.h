// Signs with a session access key of an RSA key pair, obtained from the
// security-token service's "GenerateSessionAccessKey" (signed with the key
// pair itself) and obtained again before it runs out. Takes no lock: one
// signer serves one task at a time.
#pragma once

#include <memory>

#include "cloudsdk/sdk/auth/credentials/credentials.h"
#include "cloudsdk/sdk/auth/signers/refresh/refreshing_signer.h"

namespace cloudsdk::signers {

class SignerKeyPair : public RefreshingSigner {
 public:
  SignerKeyPair(std::shared_ptr<credentials::RsaKeyPairCredential> credential, CommonApi commonApi);

  // Always empty, and never a reason to fetch: the session has no token.
  std::optional<utils::StringMap> GetExtraParam() override { return utils::StringMap{}; }

 private:
  base::Result<std::shared_ptr<requests::CommonRequest>> buildCommonRequest() override;
  base::Result<std::shared_ptr<responses::CommonResponse>> refreshApi(
      const std::shared_ptr<requests::CommonRequest>& request) override;
  base::Result<void> refreshCredential(const responses::CommonResponse& response) override;

  std::shared_ptr<credentials::RsaKeyPairCredential> credential_;
};

// The signer, or "SDK.InvalidParam" when the session duration is outside 900
// to 3600 seconds (0 or less means 3600).
base::Result<std::shared_ptr<SignerKeyPair>> NewSignerKeyPair(
    std::shared_ptr<credentials::RsaKeyPairCredential> credential, CommonApi commonApi);

}  // namespace cloudsdk::signers
