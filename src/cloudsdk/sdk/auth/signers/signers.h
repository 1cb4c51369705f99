// How a client signs: the Signer interface and the four signers whose key is
// fixed when they are made. They never change after construction, so one
// signer may serve several tasks at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cloudsdk/sdk/auth/credentials/credentials.h"
#include "cloudsdk/sdk/auth/signers/algorithms.h"
#include "cloudsdk/sdk/requests/common_request.h"
#include "cloudsdk/sdk/responses/responses.h"
#include "cloudsdk/sdk/utils/string_map.h"

namespace cloudsdk::signers {

class Signer {
 public:
  virtual ~Signer() = default;
  virtual base::Result<std::string> GetAccessKeyId() = 0;
  // Parameters to send with the request, or nullopt for none.
  virtual std::optional<utils::StringMap> GetExtraParam() = 0;
  virtual std::string GetName() = 0;
  virtual std::string GetType() = 0;
  virtual std::string GetVersion() = 0;
  // The signature of the text; an error only for a key the signer cannot use.
  virtual base::Result<std::string> Sign(std::string_view stringToSign,
                                         std::string_view secretSuffix) = 0;
};

// What a common request's send gives: the response, also when there is an error.
struct CommonResult {
  std::shared_ptr<responses::CommonResponse> response;
  base::Result<void> err;
};

// Sends a common request signed by the given signer (the client's own
// ProcessCommonRequestWithSigner); the refreshing signers use it.
using CommonApi = std::function<CommonResult(const std::shared_ptr<requests::CommonRequest>&,
                                             std::shared_ptr<Signer> signer)>;

// The answers of the two signers that sign with HMAC-SHA1 over the
// credential's secret followed by the suffix.
template <class Credential>
class HmacSha1Signer : public Signer {
 public:
  explicit HmacSha1Signer(std::shared_ptr<const Credential> credential)
      : credential_(std::move(credential)) {}
  base::Result<std::string> GetAccessKeyId() override { return credential_->AccessKeyId; }
  std::string GetName() override { return "HMAC-SHA1"; }
  std::string GetType() override { return ""; }
  std::string GetVersion() override { return "1.0"; }
  base::Result<std::string> Sign(std::string_view stringToSign,
                                 std::string_view secretSuffix) override {
    return ShaHmac1(stringToSign, credential_->AccessKeySecret + std::string(secretSuffix));
  }

 protected:
  std::shared_ptr<const Credential> credential_;
};

class AccessKeySigner : public HmacSha1Signer<credentials::AccessKeyCredential> {
 public:
  using HmacSha1Signer::HmacSha1Signer;
  std::optional<utils::StringMap> GetExtraParam() override { return std::nullopt; }
};

class StsTokenSigner : public HmacSha1Signer<credentials::StsTokenCredential> {
 public:
  using HmacSha1Signer::HmacSha1Signer;
  // "SecurityToken", also when the token is empty.
  std::optional<utils::StringMap> GetExtraParam() override {
    return utils::StringMap{{"SecurityToken", credential_->AccessKeyStsToken}};
  }
};

class BearerTokenSigner : public Signer {
 public:
  explicit BearerTokenSigner(std::shared_ptr<const credentials::BearerTokenCredential> credential)
      : credential_(std::move(credential)) {}
  base::Result<std::string> GetAccessKeyId() override { return std::string(); }
  std::optional<utils::StringMap> GetExtraParam() override {
    return utils::StringMap{{"BearerToken", credential_->BearerToken}};
  }
  std::string GetName() override { return ""; }
  std::string GetType() override { return "BEARERTOKEN"; }
  std::string GetVersion() override { return "1.0"; }
  base::Result<std::string> Sign(std::string_view, std::string_view) override {
    return std::string();
  }

 private:
  std::shared_ptr<const credentials::BearerTokenCredential> credential_;
};

class SignerV2 : public Signer {
 public:
  explicit SignerV2(std::shared_ptr<const credentials::RsaKeyPairCredential> credential)
      : credential_(std::move(credential)) {}
  base::Result<std::string> GetAccessKeyId() override { return credential_->PublicKeyId; }
  std::optional<utils::StringMap> GetExtraParam() override { return std::nullopt; }
  std::string GetName() override { return "SHA256withRSA"; }
  std::string GetType() override { return "PRIVATEKEY"; }
  std::string GetVersion() override { return "1.0"; }
  // RSA over the text with the private key; the suffix is ignored.
  base::Result<std::string> Sign(std::string_view stringToSign, std::string_view) override;

 private:
  std::shared_ptr<const credentials::RsaKeyPairCredential> credential_;
};

std::shared_ptr<AccessKeySigner> NewAccessKeySigner(
    std::shared_ptr<const credentials::AccessKeyCredential> credential);
std::shared_ptr<StsTokenSigner> NewStsTokenSigner(
    std::shared_ptr<const credentials::StsTokenCredential> credential);
std::shared_ptr<BearerTokenSigner> NewBearerTokenSigner(
    std::shared_ptr<const credentials::BearerTokenCredential> credential);
std::shared_ptr<SignerV2> NewSignerV2(
    std::shared_ptr<const credentials::RsaKeyPairCredential> credential);

}  // namespace cloudsdk::signers
