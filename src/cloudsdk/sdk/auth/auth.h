// Choosing a signer for a credential, and signing a request by its style.
//
// The RPC composer and the three refreshing signers live in packages above
// this one (they send requests of their own); those packages install them
// here once at start-up, before any client is set up. Until then an RPC
// request cannot be signed and those credentials are not supported.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "cloudsdk/sdk/auth/credentials/credentials.h"
#include "cloudsdk/sdk/auth/signers/signers.h"
#include "cloudsdk/sdk/requests/zot_request.h"

namespace cloudsdk::auth {

using signers::CommonApi;
using signers::Signer;

// A signer, an error, or (for the refreshing signers) both.
struct SignerResult {
  std::shared_ptr<Signer> signer;
  base::Result<void> err;
};

using RpcComposer = std::function<base::Result<void>(requests::ZotRequest&, signers::Signer&,
                                                     const std::string& regionId)>;

struct RefreshingSignerMakers {
  std::function<SignerResult(std::shared_ptr<credentials::RyxKudRoleCredential>,
                             signers::CommonApi)>
      ryxKudRole;
  std::function<SignerResult(std::shared_ptr<credentials::KudRoleArnCredential>,
                             signers::CommonApi)>
      kudRoleArn;
  std::function<SignerResult(std::shared_ptr<credentials::RsaKeyPairCredential>,
                             signers::CommonApi)>
      keyPair;
};

void InstallRpcComposer(RpcComposer composer);
void InstallRefreshingSignerMakers(RefreshingSignerMakers makers);

// The signer for a credential record; any other value (nullptr included) is
// "SDK.UnsupportedCredential".
SignerResult NewSignerWithCredential(std::shared_ptr<credentials::Credential> credential,
                                     signers::CommonApi commonApi);

// Signs the request by its style ("ROA" or "RPC", exactly); any other style is
// "SDK.UnknownRequestType" and leaves the request unsigned.
base::Result<void> Sign(requests::ZotRequest& request, signers::Signer& signer,
                        const std::string& regionId);

}  // namespace cloudsdk::auth
