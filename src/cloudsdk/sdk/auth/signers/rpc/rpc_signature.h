// The RPC signature: the common parameters added to the query, a canonical
// text over the method and every query and form parameter, and its
// signature in the query parameter "Signature". The timestamp comes from the
// clock seam and the nonce from the random source (base/clock.h,
// base/random.h). Signing mutates the request, so one request is signed by
// one task at a time.
#pragma once

#include <string>

#include "base/error.h"
#include "cloudsdk/sdk/auth/signers/signers.h"
#include "cloudsdk/sdk/requests/zot_request.h"

namespace cloudsdk::auth {

base::Result<void> signRpcRequest(requests::ZotRequest& request, signers::Signer& signer,
                                  const std::string& regionId);
base::Result<void> completeRpcSignParams(requests::ZotRequest& request, signers::Signer& signer,
                                         const std::string& regionId);
std::string buildRpcStringToSign(requests::ZotRequest& request);

}  // namespace cloudsdk::auth
