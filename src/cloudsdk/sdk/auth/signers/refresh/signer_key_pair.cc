/*
 * Gets a session key for an RSA key pair and keeps it for later signing. The updater's operations
 * pass their results along: buildCommonRequest makes the request, refreshApi sends it signed with
 * the key pair, and refreshCredential reads the reply into the shared sessionCredential_.
 */
#include "cloudsdk/sdk/auth/signers/refresh/signer_key_pair.h"

#include "cloudsdk/sdk/auth/signers/refresh/refresh_settings.h"
#include "cloudsdk/sdk/auth/signers/refresh/session_reply.h"
#include "cloudsdk/sdk/auth/signers/signers.h"
#include "cloudsdk/sdk/errors/errors.h"

namespace cloudsdk::signers {

// The base class is initialized before credential_, so SessionExpiration is read before the
// pointer is moved from.
SignerKeyPair::SignerKeyPair(std::shared_ptr<credentials::RsaKeyPairCredential> credential,
                             CommonApi commonApi)
    : RefreshingSigner("refresh KeyPair err, ", credential->SessionExpiration,
                       std::move(commonApi)),
      credential_(std::move(credential)) {}

base::Result<std::shared_ptr<SignerKeyPair>> NewSignerKeyPair(
    std::shared_ptr<credentials::RsaKeyPairCredential> credential, CommonApi commonApi) {
  return NewWithSessionLifetime<SignerKeyPair>(std::move(credential), std::move(commonApi),
                                               errors::KeyPairSessionDurationErrorMessage);
}

base::Result<std::shared_ptr<requests::CommonRequest>> SignerKeyPair::buildCommonRequest() {
  auto request = NewStsRequest("GenerateSessionAccessKey");
  request->SetDomain(GetRefreshSettings().sts_host);
  auto& query = request->GetQueryParams();
  query["PublicKeyId"] = credential_->PublicKeyId;
  // NewSignerKeyPair has already settled this value, so a configured duration of 0 is sent as
  // 3600.
  query["DurationSeconds"] = std::to_string(updater_.credentialExpiration);
  return request;
}

base::Result<std::shared_ptr<responses::CommonResponse>> SignerKeyPair::refreshApi(
    const std::shared_ptr<requests::CommonRequest>& request) {
  // The request is signed by a separate signer over the long-term key pair, because this signer
  // may have no session yet and the request is what obtains one.
  return Unwrap(commonApi_(request, std::shared_ptr<Signer>(NewSignerV2(credential_))));
}

base::Result<void> SignerKeyPair::refreshCredential(const responses::CommonResponse& response) {
  // The status is checked before the body is decoded, so a refusal is reported with its status and
  // raw content even if the body isn't JSON.
  if (response.GetHttpStatus() != 200) {
    return base::Fail(errors::NewServerError(response.GetHttpStatus(),
                                             response.GetHttpContentString(),
                                             "refresh session AccessKey failed"));
  }
  auto body = DecodeRefreshBody(response.GetHttpContentString(), prefix());
  if (!body) return base::Fail(body.error());
  auto texts = LookupTexts(
      *body, {"SessionAccessKey.SessionAccessKeyId", "SessionAccessKey.SessionAccessKeySecret"},
      prefix());
  if (!texts) return base::Fail(texts.error());
  const auto& t = *texts;
  // Both parts are needed to sign. If either is absent, the call still succeeds and
  // sessionCredential_ stays as it was. The token is left empty because this session has none.
  if (t[0] && t[1]) {
    sessionCredential_ = std::make_shared<SessionCredential>(SessionCredential{*t[0], *t[1], ""});
  }
  return {};
}

}  // namespace cloudsdk::signers
