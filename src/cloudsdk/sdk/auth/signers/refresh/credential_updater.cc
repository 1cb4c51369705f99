/*
 * Decides when a temporary key is due and fetches a new one by building a request, sending it and
 * handing the reply to a callback. If building or sending fails, lastUpdateTimestamp stays as it
 * was, so a key that was due remains due.
 */
#include "cloudsdk/sdk/auth/signers/refresh/credential_updater.h"

#include <chrono>

#include "base/clock.h"

namespace cloudsdk::signers {

int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             base::CurrentClock().Now().time_since_epoch())
      .count();
}

base::Error RefreshError(std::string message) {
  return base::Error(base::ErrorKind::kUnknown, std::move(message));
}

base::Result<std::shared_ptr<responses::CommonResponse>> Unwrap(CommonResult result) {
  if (!result.err) return base::Fail(result.err.error());
  return std::move(result.response);
}

bool credentialUpdater::needUpdateCredential() {
  if (inAdvanceScale == 0) inAdvanceScale = 0.95;
  // With a lifetime of 3600 and a scale of 0.95 the key is due once 3420 seconds have passed; a
  // lifetime of 0 is due at once.
  return UnixNow() - lastUpdateTimestamp >=
         static_cast<int64_t>(static_cast<double>(credentialExpiration) * inAdvanceScale);
}

base::Result<void> credentialUpdater::updateCredential() {
  auto request = buildRequestMethod();
  if (!request) return base::Fail(request.error());
  auto response = refreshApi(*request);
  if (!response) return base::Fail(response.error());
  // A reply that the callback rejects still counts as a fetch for the timing.
  lastUpdateTimestamp = UnixNow();
  return responseCallBack(**response);
}

}  // namespace cloudsdk::signers
