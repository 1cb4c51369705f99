// The RPC signature: the common parameters added to the query, a canonical
// text over the method and every query and form parameter, and its
// signature in the query parameter "Signature". Signing mutates the request,
// so one request is signed by one task at a time.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "cloudsdk/sdk/auth/signers/signers.h"
#include "cloudsdk/sdk/requests/zot_request.h"

namespace cloudsdk::auth {

// Receives the nonce source and returns the nonce to use; by default it calls
// the source. Set at start-up (or by a test) only.
extern std::function<std::string(const std::function<std::string()>&)> hookGetNonce;

base::Result<void> signRpcRequest(requests::ZotRequest& request, signers::Signer& signer,
                                  const std::string& regionId);
base::Result<void> completeRpcSignParams(requests::ZotRequest& request, signers::Signer& signer,
                                         const std::string& regionId);
std::string buildRpcStringToSign(requests::ZotRequest& request);

// Makes signRpcRequest the composer of RPC requests; call once at start-up.
void InstallRpcSignature();

}  // namespace cloudsdk::auth
