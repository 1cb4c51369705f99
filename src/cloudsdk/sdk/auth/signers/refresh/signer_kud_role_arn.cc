/*
 * Exchanges a long-term access key for the temporary key of an assumed role. buildCommonRequest
 * describes the role, refreshApi sends that request signed with the long-term key, and
 * refreshCredential stores the key, secret and token in sessionCredential_, from which later
 * requests are signed. The role session name is settled once in the constructor and reused by each
 * refresh.
 */
#include "cloudsdk/sdk/auth/signers/refresh/signer_kud_role_arn.h"

#include <chrono>

#include "base/clock.h"
#include "cloudsdk/sdk/auth/signers/refresh/refresh_settings.h"
#include "cloudsdk/sdk/auth/signers/refresh/session_reply.h"
#include "cloudsdk/sdk/auth/signers/signers.h"
#include "cloudsdk/sdk/errors/errors.h"

namespace cloudsdk::signers {

// Initialization order matters: the base class and roleSessionName_ read the credential before
// credential_ takes it over by move. Members are initialized in the order they are declared, so
// roleSessionName_ must stay declared ahead of credential_.
KudRoleArnSigner::KudRoleArnSigner(std::shared_ptr<credentials::KudRoleArnCredential> credential,
                                   CommonApi commonApi)
    : RefreshingSigner("refresh RoleArn sts token err, ", credential->RoleSessionExpiration,
                       std::move(commonApi)),
      roleSessionName_(credential->RoleSessionName),
      credential_(std::move(credential)) {
  // An empty name is replaced by the default prefix and the clock's microseconds; a clock one
  // second past its epoch gives the prefix followed by 1000000.
  if (roleSessionName_.empty()) {
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                      base::CurrentClock().Now().time_since_epoch())
                      .count();
    roleSessionName_ = kDefaultRoleSessionNamePrefix + std::to_string(micros);
  }
}

base::Result<std::shared_ptr<KudRoleArnSigner>> NewKudRoleArnSigner(
    std::shared_ptr<credentials::KudRoleArnCredential> credential, CommonApi commonApi) {
  return NewWithSessionLifetime<KudRoleArnSigner>(std::move(credential), std::move(commonApi),
                                                  errors::AssumeRoleSessionDurationErrorMessage);
}

base::Result<std::shared_ptr<requests::CommonRequest>> KudRoleArnSigner::buildCommonRequest() {
  auto request = NewStsRequest("AssumeRole");
  auto& query = request->GetQueryParams();
  query["RoleArn"] = credential_->RoleArn;
  // Policy is optional and is left out when empty rather than sent as an empty parameter.
  if (!credential_->Policy.empty()) query["Policy"] = credential_->Policy;
  query["RoleSessionName"] = roleSessionName_;
  // The lifetime in whole seconds, already brought within 900 to 3600 when the signer came from
  // NewKudRoleArnSigner.
  query["DurationSeconds"] = std::to_string(updater_.credentialExpiration);
  return request;
}

base::Result<std::shared_ptr<responses::CommonResponse>> KudRoleArnSigner::refreshApi(
    const std::shared_ptr<requests::CommonRequest>& request) {
  // A fresh signer over the long-term key is used because the temporary key is what this call
  // obtains.
  auto signer = NewAccessKeySigner(
      credentials::NewAccessKeyCredential(credential_->AccessKeyId, credential_->AccessKeySecret));
  return Unwrap(commonApi_(request, std::shared_ptr<Signer>(signer)));
}

base::Result<void> KudRoleArnSigner::refreshCredential(const responses::CommonResponse& response) {
  if (response.GetHttpStatus() != 200) {
    return base::Fail(errors::NewServerError(
        response.GetHttpStatus(), response.GetHttpContentString(), "refresh session token failed"));
  }
  auto body = DecodeRefreshBody(response.GetHttpContentString(), prefix());
  if (!body) return base::Fail(body.error());
  auto texts = LookupTexts(
      *body,
      {"Credentials.AccessKeyId", "Credentials.AccessKeySecret", "Credentials.SecurityToken"},
      prefix());
  if (!texts) return base::Fail(texts.error());
  const auto& t = *texts;
  // Only a complete set replaces the session, so key, secret and token always come from one reply.
  // If one is absent, the previous session stays and no error is returned; a text that is present
  // but empty counts as present.
  if (t[0] && t[1] && t[2]) {
    sessionCredential_ =
        std::make_shared<SessionCredential>(SessionCredential{*t[0], *t[1], *t[2]});
  }
  return {};
}

}  // namespace cloudsdk::signers
