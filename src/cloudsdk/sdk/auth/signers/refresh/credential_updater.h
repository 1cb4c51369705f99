// The refresh bookkeeping that the three refreshing signers share: when a
// temporary key is due and how a new one is fetched. Embedded in each
// signer; it takes no lock, so one signer serves one task at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "cloudsdk/sdk/auth/signers/signers.h"
#include "cloudsdk/sdk/requests/common_request.h"
#include "cloudsdk/sdk/responses/responses.h"

namespace cloudsdk::signers {

// The temporary key; StsToken is empty for key-pair sessions.
struct SessionCredential {
  std::string AccessKeyId;
  std::string AccessKeySecret;
  std::string StsToken;
};

struct credentialUpdater {
  int64_t credentialExpiration = 0;  // the key's lifetime in seconds
  int64_t lastUpdateTimestamp = 0;   // Unix seconds of the last fetch that got a reply
  double inAdvanceScale = 0;         // 0 is "not set" and becomes 0.95

  // The refresh request, or nullptr for a signer that builds none.
  std::function<base::Result<std::shared_ptr<requests::CommonRequest>>()> buildRequestMethod;
  std::function<base::Result<std::shared_ptr<responses::CommonResponse>>(
      const std::shared_ptr<requests::CommonRequest>&)>
      refreshApi;
  std::function<base::Result<void>(const responses::CommonResponse&)> responseCallBack;

  bool needUpdateCredential();
  base::Result<void> updateCredential();
};

// The response of a common-request send, or its error.
base::Result<std::shared_ptr<responses::CommonResponse>> Unwrap(CommonResult result);

// Unix seconds by base::CurrentClock().
int64_t UnixNow();

// The error a refresh reports in its own words.
base::Error RefreshError(std::string message);

}  // namespace cloudsdk::signers
