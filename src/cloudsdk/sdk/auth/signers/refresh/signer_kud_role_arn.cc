#include "cloudsdk/sdk/auth/signers/refresh/signer_kud_role_arn.h"

#include <chrono>

#include "base/clock.h"
#include "cloudsdk/sdk/auth/signers/refresh/refresh_settings.h"
#include "cloudsdk/sdk/auth/signers/refresh/session_reply.h"
#include "cloudsdk/sdk/auth/signers/refresh/session_signing.h"
#include "cloudsdk/sdk/auth/signers/signers.h"
#include "cloudsdk/sdk/errors/errors.h"

namespace cloudsdk::signers {
namespace {

constexpr char kPrefix[] = "refresh RoleArn sts token err, ";

}  // namespace

KudRoleArnSigner::KudRoleArnSigner(std::shared_ptr<credentials::KudRoleArnCredential> credential,
                                   CommonApi commonApi)
    : credential_(std::move(credential)), commonApi_(std::move(commonApi)) {
  updater_.credentialExpiration = credential_->RoleSessionExpiration;
  updater_.buildRequestMethod = [this] { return buildCommonRequest(); };
  updater_.refreshApi = [this](const std::shared_ptr<requests::CommonRequest>& request) {
    return refreshApi(request);
  };
  updater_.responseCallBack = [this](const responses::CommonResponse& response) {
    return refreshCredential(response);
  };
  roleSessionName_ = credential_->RoleSessionName;
  if (roleSessionName_.empty()) {
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                      base::CurrentClock().Now().time_since_epoch())
                      .count();
    roleSessionName_ = kDefaultRoleSessionNamePrefix + std::to_string(micros);
  }
}

std::pair<std::shared_ptr<KudRoleArnSigner>, base::Result<void>> NewKudRoleArnSigner(
    std::shared_ptr<credentials::KudRoleArnCredential> credential, CommonApi commonApi) {
  auto signer = std::make_shared<KudRoleArnSigner>(std::move(credential), std::move(commonApi));
  int64_t duration = signer->credential_->RoleSessionExpiration;
  if (duration <= 0) {
    signer->updater_.credentialExpiration = 3600;
  } else if (duration < 900 || duration > 3600) {
    return {signer, base::Fail(errors::NewClientError(
                        errors::InvalidParamErrorCode,
                        std::string(errors::AssumeRoleSessionDurationErrorMessage)))};
  }
  return {signer, {}};
}

base::Result<void> KudRoleArnSigner::ensureCredential() {
  if (sessionCredential_ == nullptr || updater_.needUpdateCredential()) {
    return updater_.updateCredential();
  }
  return {};
}

base::Result<std::string> KudRoleArnSigner::GetAccessKeyId() {
  if (auto ensured = ensureCredential(); !ensured) return std::unexpected(ensured.error());
  return SessionAccessKeyId(sessionCredential_, kPrefix);
}

std::optional<utils::StringMap> KudRoleArnSigner::GetExtraParam() {
  // A failure here shows in the GetAccessKeyId that follows, which fetches again.
  (void)ensureCredential();
  return SessionExtraParam(sessionCredential_);
}

base::Result<std::string> KudRoleArnSigner::Sign(std::string_view stringToSign,
                                                 std::string_view secretSuffix) {
  return SessionSign(sessionCredential_, stringToSign, secretSuffix, kPrefix);
}

base::Result<std::shared_ptr<requests::CommonRequest>> KudRoleArnSigner::buildCommonRequest() {
  auto request = requests::NewCommonRequest();
  request->Product = "Sts";
  request->Version = "2015-04-01";
  request->ApiName = "AssumeRole";
  request->SetScheme(GetRefreshSettings().sts_scheme);
  auto& query = request->GetQueryParams();
  query["RoleArn"] = credential_->RoleArn;
  if (!credential_->Policy.empty()) query["Policy"] = credential_->Policy;
  query["RoleSessionName"] = roleSessionName_;
  query["DurationSeconds"] = std::to_string(updater_.credentialExpiration);
  return request;
}

base::Result<std::shared_ptr<responses::CommonResponse>> KudRoleArnSigner::refreshApi(
    const std::shared_ptr<requests::CommonRequest>& request) {
  auto signer = NewAccessKeySigner(
      credentials::NewAccessKeyCredential(credential_->AccessKeyId, credential_->AccessKeySecret));
  return Unwrap(commonApi_(request, std::shared_ptr<Signer>(signer)));
}

base::Result<void> KudRoleArnSigner::refreshCredential(const responses::CommonResponse& response) {
  if (response.GetHttpStatus() != 200) {
    return base::Fail(errors::NewServerError(
        response.GetHttpStatus(), response.GetHttpContentString(), "refresh session token failed"));
  }
  auto body = DecodeRefreshBody(response.GetHttpContentString(), kPrefix);
  if (!body) return std::unexpected(body.error());
  auto texts = LookupTexts(
      *body,
      {"Credentials.AccessKeyId", "Credentials.AccessKeySecret", "Credentials.SecurityToken"},
      kPrefix);
  if (!texts) return std::unexpected(texts.error());
  const auto& t = *texts;
  if (t[0] && t[1] && t[2]) {
    sessionCredential_ =
        std::make_shared<SessionCredential>(SessionCredential{*t[0], *t[1], *t[2]});
  }
  return {};
}

}  // namespace cloudsdk::signers
