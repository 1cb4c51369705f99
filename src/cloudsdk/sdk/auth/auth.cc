/*
 * Turns a credential record into the signer that suits it, and routes a request to the ROA or RPC
 * signing routine. The signer is picked by the record's run-time type, and the signing routine by
 * the request's style string. The two steps are separate: Sign takes whatever signer it is handed
 * and does not look at credentials.
 */
#include "cloudsdk/sdk/auth/auth.h"

#include <fmt/printf.h>

#include <typeinfo>

#include "cloudsdk/sdk/auth/roa_signature.h"
#include "cloudsdk/sdk/auth/signers/refresh/signer_key_pair.h"
#include "cloudsdk/sdk/auth/signers/refresh/signer_kud_role_arn.h"
#include "cloudsdk/sdk/auth/signers/refresh/signer_ryx_kud_role.h"
#include "cloudsdk/sdk/auth/signers/rpc/rpc_signature.h"
#include "cloudsdk/sdk/errors/errors.h"
#include "cloudsdk/sdk/utils/type_name.h"

namespace cloudsdk::auth {

base::Result<std::shared_ptr<Signer>> NewSignerWithCredential(
    std::shared_ptr<credentials::Credential> credential, signers::CommonApi commonApi) {
  using namespace credentials;
  // Used for the records that are converted, where no shared ownership is needed; credential keeps
  // the object alive throughout.
  Credential* raw = credential.get();
  // The pointer cast shares ownership, so the signer gets the caller's own record. A null
  // credential fails this and each later cast and ends at the error below.
  if (auto c = std::dynamic_pointer_cast<AccessKeyCredential>(credential)) {
    return signers::NewAccessKeySigner(c);
  }
  // The conversion copies the fields into a new record, so later changes to the original do not
  // reach the signer.
  if (auto c = dynamic_cast<BaseCredential*>(raw)) {
    return signers::NewAccessKeySigner(c->ToAccessKeyCredential());
  }
  if (auto c = std::dynamic_pointer_cast<StsTokenCredential>(credential)) {
    return signers::NewStsTokenSigner(c);
  }
  if (auto c = std::dynamic_pointer_cast<BearerTokenCredential>(credential)) {
    return signers::NewBearerTokenSigner(c);
  }
  if (auto c = std::dynamic_pointer_cast<RyxKudRoleCredential>(credential)) {
    // Moving commonApi is fine in each branch because the branch returns at once.
    return signers::NewRyxKudRoleSigner(c, std::move(commonApi));
  }
  if (auto c = dynamic_cast<StsRoleNameOnRyxCredential*>(raw)) {
    return signers::NewRyxKudRoleSigner(c->ToRyxKudRoleCredential(), std::move(commonApi));
  }
  if (auto c = std::dynamic_pointer_cast<KudRoleArnCredential>(credential)) {
    return signers::NewKudRoleArnSigner(c, std::move(commonApi));
  }
  if (auto c = dynamic_cast<StsRoleArnCredential*>(raw)) {
    return signers::NewKudRoleArnSigner(c->ToKudRoleArnCredential(), std::move(commonApi));
  }
  if (auto c = std::dynamic_pointer_cast<RsaKeyPairCredential>(credential)) {
    return signers::NewSignerKeyPair(c, std::move(commonApi));
  }
  // TypeName accepts null, so a missing credential is reported as "<nil>".
  return base::Fail(
      errors::NewClientError(errors::UnsupportedCredentialErrorCode,
                             fmt::sprintf(std::string(errors::UnsupportedCredentialErrorMessage),
                                          credentials::TypeName(raw))));
}

base::Result<void> Sign(requests::ZotRequest& request, signers::Signer& signer,
                        const std::string& regionId) {
  // The comparison is case-sensitive, and nothing has been signed when neither style matches.
  const std::string style = request.GetStyle();
  if (style == requests::ROA) return signRoaRequest(request, signer, regionId);
  if (style == requests::RPC) return signRpcRequest(request, signer, regionId);
  return base::Fail(
      errors::NewClientError(errors::UnknownRequestTypeErrorCode,
                             fmt::sprintf(std::string(errors::UnknownRequestTypeErrorMessage),
                                          utils::TypeName(typeid(request)))));
}

}  // namespace cloudsdk::auth
