// Choosing a signer for a credential, and signing a request by its style.
// Stateless; both may be used from several threads.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "cloudsdk/sdk/auth/credentials/credentials.h"
#include "cloudsdk/sdk/auth/signers/signers.h"
#include "cloudsdk/sdk/requests/zot_request.h"

namespace cloudsdk::auth {

using signers::CommonApi;
using signers::Signer;

// The signer for a credential record; the refreshing kinds send their own
// requests through `commonApi`. A session duration out of range is
// "SDK.InvalidParam"; any other record (nullptr included) is
// "SDK.UnsupportedCredential".
base::Result<std::shared_ptr<Signer>> NewSignerWithCredential(
    std::shared_ptr<credentials::Credential> credential, signers::CommonApi commonApi);

// Signs the request by its style ("ROA" or "RPC", exactly); any other style is
// "SDK.UnknownRequestType" and leaves the request unsigned.
base::Result<void> Sign(requests::ZotRequest& request, signers::Signer& signer,
                        const std::string& regionId);

}  // namespace cloudsdk::auth
