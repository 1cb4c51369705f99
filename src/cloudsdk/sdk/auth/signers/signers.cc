/*
 * Makes the signers whose key is fixed and supplies the RSA signature of SignerV2. The factories
 * pass on a shared credential that the signer reads at each call, so its contents must not change
 * while signers use it.
 */
#include "cloudsdk/sdk/auth/signers/signers.h"

#include "cloudsdk/sdk/auth/signers/algorithms.h"

namespace cloudsdk::signers {

base::Result<std::string> SignerV2::Sign(std::string_view stringToSign, std::string_view) {
  return Sha256WithRsa(stringToSign, credential_->PrivateKey);
}

std::shared_ptr<AccessKeySigner> NewAccessKeySigner(
    std::shared_ptr<const credentials::AccessKeyCredential> credential) {
  return std::make_shared<AccessKeySigner>(std::move(credential));
}

std::shared_ptr<StsTokenSigner> NewStsTokenSigner(
    std::shared_ptr<const credentials::StsTokenCredential> credential) {
  return std::make_shared<StsTokenSigner>(std::move(credential));
}

std::shared_ptr<BearerTokenSigner> NewBearerTokenSigner(
    std::shared_ptr<const credentials::BearerTokenCredential> credential) {
  return std::make_shared<BearerTokenSigner>(std::move(credential));
}

// SignerKeyPair also uses this signer, to sign the request that obtains its session key.
std::shared_ptr<SignerV2> NewSignerV2(
    std::shared_ptr<const credentials::RsaKeyPairCredential> credential) {
  return std::make_shared<SignerV2>(std::move(credential));
}

}  // namespace cloudsdk::signers
