// The ROA signature: the signing headers, the string to sign over the method,
// four standard headers, the "x-zot-" headers and the canonical resource, and
// the "Authorization" header. The date comes from the clock seam
// (base/clock.h). Signing mutates the request, so one request is signed by
// one task at a time.
#pragma once

#include <string>

#include "base/error.h"
#include "cloudsdk/sdk/auth/signers/signers.h"
#include "cloudsdk/sdk/requests/zot_request.h"

namespace cloudsdk::auth {

base::Result<void> signRoaRequest(requests::ZotRequest& request, signers::Signer& signer,
                                  const std::string& regionId);
base::Result<void> completeROASignParams(requests::ZotRequest& request, signers::Signer& signer,
                                         const std::string& regionId);
std::string buildRoaStringToSign(requests::ZotRequest& request);
// Appends the value and the separator when the map holds the key with a non-empty value.
void appendIfContain(const requests::StringMap& source, std::string& target, const std::string& key,
                     std::string_view separator);

}  // namespace cloudsdk::auth
