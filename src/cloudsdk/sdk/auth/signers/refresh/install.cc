#include "cloudsdk/sdk/auth/signers/refresh/install.h"

#include <mutex>

#include "cloudsdk/sdk/auth/auth.h"
#include "cloudsdk/sdk/auth/signers/refresh/signer_key_pair.h"
#include "cloudsdk/sdk/auth/signers/refresh/signer_kud_role_arn.h"
#include "cloudsdk/sdk/auth/signers/refresh/signer_ryx_kud_role.h"

namespace cloudsdk::signers {

void InstallRefreshingSigners() {
  static std::once_flag once;
  std::call_once(once, [] {
    auth::InstallRefreshingSignerMakers({
        .ryxKudRole =
            [](std::shared_ptr<credentials::RyxKudRoleCredential> credential, CommonApi commonApi) {
              return auth::SignerResult{
                  NewRyxKudRoleSigner(std::move(credential), std::move(commonApi)), std::nullopt};
            },
        .kudRoleArn =
            [](std::shared_ptr<credentials::KudRoleArnCredential> credential, CommonApi commonApi) {
              auto [signer, error] =
                  NewKudRoleArnSigner(std::move(credential), std::move(commonApi));
              return auth::SignerResult{signer, error};
            },
        .keyPair =
            [](std::shared_ptr<credentials::RsaKeyPairCredential> credential, CommonApi commonApi) {
              auto [signer, error] = NewSignerKeyPair(std::move(credential), std::move(commonApi));
              return auth::SignerResult{signer, error};
            },
    });
  });
}

}  // namespace cloudsdk::signers
