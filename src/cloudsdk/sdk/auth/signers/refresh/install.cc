/*
 * Registers one maker function for each of three credential kinds, adapting the signer
 * constructors to the common auth::SignerResult.
 */
#include "cloudsdk/sdk/auth/signers/refresh/install.h"

#include <mutex>

#include "cloudsdk/sdk/auth/auth.h"
#include "cloudsdk/sdk/auth/signers/refresh/signer_key_pair.h"
#include "cloudsdk/sdk/auth/signers/refresh/signer_kud_role_arn.h"
#include "cloudsdk/sdk/auth/signers/refresh/signer_ryx_kud_role.h"

namespace cloudsdk::signers {

void InstallRefreshingSigners() {
  static std::once_flag once;
  // Repeated calls do nothing, and a concurrent caller waits here until the first registration is
  // done.
  std::call_once(once, [] {
    auth::InstallRefreshingSignerMakers({
        .ryxKudRole =
            [](std::shared_ptr<credentials::RyxKudRoleCredential> credential, CommonApi commonApi) {
              // This constructor function reports no error, so the error half stays empty. The
              // other two return a signer and an error together, and both halves are passed on.
              return auth::SignerResult{
                  NewRyxKudRoleSigner(std::move(credential), std::move(commonApi)), {}};
            },
        .kudRoleArn =
            [](std::shared_ptr<credentials::KudRoleArnCredential> credential, CommonApi commonApi) {
              auto [signer, err] = NewKudRoleArnSigner(std::move(credential), std::move(commonApi));
              return auth::SignerResult{signer, err};
            },
        .keyPair =
            [](std::shared_ptr<credentials::RsaKeyPairCredential> credential, CommonApi commonApi) {
              auto [signer, err] = NewSignerKeyPair(std::move(credential), std::move(commonApi));
              return auth::SignerResult{signer, err};
            },
    });
  });
}

}  // namespace cloudsdk::signers
