// What the three refreshing signers share once they hold a session.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cloudsdk/sdk/auth/signers/refresh/credential_updater.h"
#include "cloudsdk/sdk/utils/utils.h"

namespace cloudsdk::signers {

// The session's access key id; a signer without a session has none to give
// and says so instead of letting an unsigned request out.
base::Result<std::string> SessionAccessKeyId(
    const std::shared_ptr<const SessionCredential>& session, const std::string& prefix);
// "SecurityToken" when the session has a token; otherwise an empty map.
utils::StringMap SessionExtraParam(const std::shared_ptr<const SessionCredential>& session);
// HMAC-SHA1 keyed with the session's secret and the suffix.
base::Result<std::string> SessionSign(const std::shared_ptr<const SessionCredential>& session,
                                      std::string_view stringToSign, std::string_view secretSuffix,
                                      const std::string& prefix);

}  // namespace cloudsdk::signers
