#include "cloudsdk/sdk/auth/signers/refresh/signer_key_pair.h"

#include "cloudsdk/sdk/auth/signers/refresh/refresh_settings.h"
#include "cloudsdk/sdk/auth/signers/refresh/session_reply.h"
#include "cloudsdk/sdk/auth/signers/refresh/session_signing.h"
#include "cloudsdk/sdk/auth/signers/signers.h"
#include "cloudsdk/sdk/errors/errors.h"

namespace cloudsdk::signers {
namespace {

constexpr char kPrefix[] = "refresh KeyPair err, ";

}  // namespace

SignerKeyPair::SignerKeyPair(std::shared_ptr<credentials::RsaKeyPairCredential> credential,
                             CommonApi commonApi)
    : credential_(std::move(credential)), commonApi_(std::move(commonApi)) {
  updater_.credentialExpiration = credential_->SessionExpiration;
  updater_.buildRequestMethod = [this] { return buildCommonRequest(); };
  updater_.refreshApi = [this](const std::shared_ptr<requests::CommonRequest>& request) {
    return refreshApi(request);
  };
  updater_.responseCallBack = [this](const responses::CommonResponse& response) {
    return refreshCredential(response);
  };
}

std::pair<std::shared_ptr<SignerKeyPair>, base::Result<void>> NewSignerKeyPair(
    std::shared_ptr<credentials::RsaKeyPairCredential> credential, CommonApi commonApi) {
  auto signer = std::make_shared<SignerKeyPair>(std::move(credential), std::move(commonApi));
  int64_t duration = signer->credential_->SessionExpiration;
  if (duration <= 0) {
    signer->updater_.credentialExpiration = 3600;
  } else if (duration < 900 || duration > 3600) {
    return {signer, base::Fail(errors::NewClientError(
                        errors::InvalidParamErrorCode,
                        std::string(errors::KeyPairSessionDurationErrorMessage)))};
  }
  return {signer, {}};
}

base::Result<void> SignerKeyPair::ensureCredential() {
  if (sessionCredential_ == nullptr || updater_.needUpdateCredential()) {
    return updater_.updateCredential();
  }
  return {};
}

base::Result<std::string> SignerKeyPair::GetAccessKeyId() {
  if (auto ensured = ensureCredential(); !ensured) return std::unexpected(ensured.error());
  return SessionAccessKeyId(sessionCredential_, kPrefix);
}

std::optional<utils::StringMap> SignerKeyPair::GetExtraParam() { return utils::StringMap{}; }

base::Result<std::string> SignerKeyPair::Sign(std::string_view stringToSign,
                                              std::string_view secretSuffix) {
  return SessionSign(sessionCredential_, stringToSign, secretSuffix, kPrefix);
}

base::Result<std::shared_ptr<requests::CommonRequest>> SignerKeyPair::buildCommonRequest() {
  RefreshSettings settings = GetRefreshSettings();
  auto request = requests::NewCommonRequest();
  request->Product = "Sts";
  request->Version = "2015-04-01";
  request->ApiName = "GenerateSessionAccessKey";
  request->SetScheme(settings.sts_scheme);
  request->SetDomain(settings.sts_host);
  auto& query = request->GetQueryParams();
  query["PublicKeyId"] = credential_->PublicKeyId;
  query["DurationSeconds"] = std::to_string(updater_.credentialExpiration);
  return request;
}

base::Result<std::shared_ptr<responses::CommonResponse>> SignerKeyPair::refreshApi(
    const std::shared_ptr<requests::CommonRequest>& request) {
  return Unwrap(commonApi_(request, std::shared_ptr<Signer>(NewSignerV2(credential_))));
}

base::Result<void> SignerKeyPair::refreshCredential(const responses::CommonResponse& response) {
  if (response.GetHttpStatus() != 200) {
    return base::Fail(errors::NewServerError(response.GetHttpStatus(),
                                             response.GetHttpContentString(),
                                             "refresh session AccessKey failed"));
  }
  auto body = DecodeRefreshBody(response.GetHttpContentString(), kPrefix);
  if (!body) return std::unexpected(body.error());
  auto texts = LookupTexts(
      *body, {"SessionAccessKey.SessionAccessKeyId", "SessionAccessKey.SessionAccessKeySecret"},
      kPrefix);
  if (!texts) return std::unexpected(texts.error());
  const auto& t = *texts;
  if (t[0] && t[1]) {
    sessionCredential_ = std::make_shared<SessionCredential>(SessionCredential{*t[0], *t[1], ""});
  }
  return {};
}

}  // namespace cloudsdk::signers
