/*
 * Works out a signer's answers from the session handed in, without fetching or storing one. A
 * missing session is an error for the key id and the signature, but gives an empty map for the
 * extra parameters.
 */
#include "cloudsdk/sdk/auth/signers/refresh/session_signing.h"

#include "cloudsdk/sdk/auth/signers/algorithms.h"

namespace cloudsdk::signers {
namespace {

base::Error NoSession(const std::string& prefix) {
  return RefreshError(prefix + "no session credential: the reply held no temporary key");
}

}  // namespace

base::Result<std::string> SessionAccessKeyId(
    const std::shared_ptr<const SessionCredential>& session, const std::string& prefix) {
  // An empty key id counts as no session, since it can't identify the signer of a request.
  if (!session || session->AccessKeyId.empty()) return base::Fail(NoSession(prefix));
  return session->AccessKeyId;
}

utils::StringMap SessionExtraParam(const std::shared_ptr<const SessionCredential>& session) {
  utils::StringMap extra;
  if (session && !session->StsToken.empty()) extra["SecurityToken"] = session->StsToken;
  return extra;
}

base::Result<std::string> SessionSign(const std::shared_ptr<const SessionCredential>& session,
                                      std::string_view stringToSign, std::string_view secretSuffix,
                                      const std::string& prefix) {
  if (!session) return base::Fail(NoSession(prefix));
  // The key is the secret with the suffix appended: "abc" and "&" give "abc&".
  return ShaHmac1(stringToSign, session->AccessKeySecret + std::string(secretSuffix));
}

}  // namespace cloudsdk::signers
