/*
 * Signs with a temporary key that is fetched when first needed and again when due. The constructor
 * connects the updater to this object's own methods, and ensureCredential starts the fetch. Sign
 * itself never fetches, so GetExtraParam or GetAccessKeyId must have run before it.
 */
#include "cloudsdk/sdk/auth/signers/refresh/refreshing_signer.h"

#include "cloudsdk/sdk/auth/signers/algorithms.h"
#include "cloudsdk/sdk/auth/signers/refresh/refresh_settings.h"
#include "cloudsdk/sdk/errors/errors.h"

namespace cloudsdk::signers {

RefreshingSigner::RefreshingSigner(std::string prefix, int64_t expiration, CommonApi commonApi)
    : commonApi_(std::move(commonApi)), prefix_(std::move(prefix)) {
  updater_.credentialExpiration = expiration;
  // The callbacks capture this, so they would point at the old object if the signer were copied or
  // moved.
  updater_.buildRequestMethod = [this] { return buildCommonRequest(); };
  updater_.refreshApi = [this](const std::shared_ptr<requests::CommonRequest>& request) {
    return refreshApi(request);
  };
  updater_.responseCallBack = [this](const responses::CommonResponse& response) {
    return refreshCredential(response);
  };
}

base::Result<void> RefreshingSigner::ensureCredential() {
  // Without a session each call fetches again, whatever the timestamp says.
  if (sessionCredential_ == nullptr || updater_.needUpdateCredential()) {
    return updater_.updateCredential();
  }
  return {};
}

base::Result<std::string> RefreshingSigner::GetAccessKeyId() {
  if (auto ensured = ensureCredential(); !ensured) return base::Fail(ensured.error());
  // A refresh can succeed and still leave no usable key, so the session is checked separately.
  if (!sessionCredential_ || sessionCredential_->AccessKeyId.empty())
    return base::Fail(noSession());
  return sessionCredential_->AccessKeyId;
}

std::optional<utils::StringMap> RefreshingSigner::GetExtraParam() {
  // The token must belong to the session that signs.
  (void)ensureCredential();
  // With no token the result is an empty map, not nullopt.
  utils::StringMap extra;
  if (sessionCredential_ && !sessionCredential_->StsToken.empty()) {
    extra["SecurityToken"] = sessionCredential_->StsToken;
  }
  return extra;
}

base::Result<std::string> RefreshingSigner::Sign(std::string_view stringToSign,
                                                 std::string_view secretSuffix) {
  if (!sessionCredential_) return base::Fail(noSession());
  return ShaHmac1(stringToSign, sessionCredential_->AccessKeySecret + std::string(secretSuffix));
}

base::Error RefreshingSigner::noSession() const {
  return RefreshError(prefix_ + "no session credential: the reply held no temporary key");
}

std::shared_ptr<requests::CommonRequest> NewStsRequest(const std::string& action) {
  auto request = requests::NewCommonRequest();
  request->Product = "Sts";
  request->Version = "2015-04-01";
  request->ApiName = action;
  // The setting is read for each new request, so a change applies from the next one on.
  request->SetScheme(GetRefreshSettings().sts_scheme);
  return request;
}

base::Result<int64_t> SessionLifetime(int64_t duration, std::string_view message) {
  // Zero or less selects the default: 0 gives 3600, 600 is an error, and both 900 and 3600 are
  // accepted.
  if (duration <= 0) return 3600;
  if (duration < 900 || duration > 3600) {
    return base::Fail(errors::NewClientError(errors::InvalidParamErrorCode, std::string(message)));
  }
  return duration;
}

}  // namespace cloudsdk::signers
