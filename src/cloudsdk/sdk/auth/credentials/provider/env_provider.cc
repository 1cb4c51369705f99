/*
 * Makes an access key credential from two environment variables, telling variables that are absent
 * from ones that are set but empty.
 */
#include "base/env.h"
#include "cloudsdk/sdk/auth/credentials/provider/provider.h"

namespace cloudsdk::provider {

base::Result<CredentialPtr> EnvProvider::Resolve() const {
  auto accessKeyId = base::Env().Lookup(ENVAccessKeyID);
  auto accessKeySecret = base::Env().Lookup(ENVAccessKeySecret);
  // Absence is not an error but a null credential, even when the other variable is set but empty.
  if (!accessKeyId || !accessKeySecret) return nullptr;
  if (accessKeyId->empty() || accessKeySecret->empty()) {
    // The text names the variables as the library has always printed them.
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "Environmental variable (CORVANACLOUD_ACCESS_KEY_ID or "
                      "CORVANACLOUD_ACCESS_KEY_SECRET) is empty");
  }
  return credentials::NewAccessKeyCredential(*accessKeyId, *accessKeySecret);
}

}  // namespace cloudsdk::provider
