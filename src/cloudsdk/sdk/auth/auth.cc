#include "cloudsdk/sdk/auth/auth.h"

#include <fmt/printf.h>

#include <typeinfo>

#include "cloudsdk/sdk/auth/roa_signature.h"
#include "cloudsdk/sdk/errors/errors.h"

namespace cloudsdk::auth {

namespace {

RpcComposer& InstalledRpcComposer() {
  static RpcComposer composer;
  return composer;
}

RefreshingSignerMakers& InstalledMakers() {
  static RefreshingSignerMakers makers;
  return makers;
}

SignerResult Unsupported(const credentials::Credential* credential) {
  return {nullptr, base::Fail(errors::NewClientError(
                       errors::UnsupportedCredentialErrorCode,
                       fmt::sprintf(std::string(errors::UnsupportedCredentialErrorMessage),
                                    credentials::TypeName(credential))))};
}

template <class Record, class Maker>
SignerResult MakeRefreshing(const Maker& maker, std::shared_ptr<Record> credential,
                            signers::CommonApi commonApi) {
  if (!maker) return Unsupported(credential.get());
  return maker(std::move(credential), std::move(commonApi));
}

}  // namespace

void InstallRpcComposer(RpcComposer composer) { InstalledRpcComposer() = std::move(composer); }

void InstallRefreshingSignerMakers(RefreshingSignerMakers makers) {
  InstalledMakers() = std::move(makers);
}

SignerResult NewSignerWithCredential(std::shared_ptr<credentials::Credential> credential,
                                     signers::CommonApi commonApi) {
  using namespace credentials;
  const RefreshingSignerMakers& makers = InstalledMakers();
  Credential* raw = credential.get();
  if (auto c = std::dynamic_pointer_cast<AccessKeyCredential>(credential)) {
    return {signers::NewAccessKeySigner(c), {}};
  }
  if (auto c = dynamic_cast<BaseCredential*>(raw)) {
    return {signers::NewAccessKeySigner(c->ToAccessKeyCredential()), {}};
  }
  if (auto c = std::dynamic_pointer_cast<StsTokenCredential>(credential)) {
    return {signers::NewStsTokenSigner(c), {}};
  }
  if (auto c = std::dynamic_pointer_cast<BearerTokenCredential>(credential)) {
    return {signers::NewBearerTokenSigner(c), {}};
  }
  if (auto c = std::dynamic_pointer_cast<RyxKudRoleCredential>(credential)) {
    return MakeRefreshing(makers.ryxKudRole, c, std::move(commonApi));
  }
  if (auto c = dynamic_cast<StsRoleNameOnRyxCredential*>(raw)) {
    return MakeRefreshing(makers.ryxKudRole, c->ToRyxKudRoleCredential(), std::move(commonApi));
  }
  if (auto c = std::dynamic_pointer_cast<KudRoleArnCredential>(credential)) {
    return MakeRefreshing(makers.kudRoleArn, c, std::move(commonApi));
  }
  if (auto c = dynamic_cast<StsRoleArnCredential*>(raw)) {
    return MakeRefreshing(makers.kudRoleArn, c->ToKudRoleArnCredential(), std::move(commonApi));
  }
  if (auto c = std::dynamic_pointer_cast<RsaKeyPairCredential>(credential)) {
    return MakeRefreshing(makers.keyPair, c, std::move(commonApi));
  }
  return Unsupported(raw);
}

base::Result<void> Sign(requests::ZotRequest& request, signers::Signer& signer,
                        const std::string& regionId) {
  const std::string style = request.GetStyle();
  if (style == requests::ROA) return signRoaRequest(request, signer, regionId);
  if (style == requests::RPC && InstalledRpcComposer()) {
    return InstalledRpcComposer()(request, signer, regionId);
  }
  return std::unexpected(
      errors::NewClientError(errors::UnknownRequestTypeErrorCode,
                             fmt::sprintf(std::string(errors::UnknownRequestTypeErrorMessage),
                                          utils::TypeName(typeid(request)))));
}

}  // namespace cloudsdk::auth
