/*
 * Hashes the bytes and encodes the digest as text, handing a digest failure to the caller
 * unchanged.
 */
#include "cloudsdk/sdk/utils/digest.h"

#include "base/base64.h"
#include "base/digest.h"

namespace cloudsdk::utils {

base::Result<std::string> GetMD5Base64(std::string_view bytes) {
  base::Result<std::string> digest = base::Md5(bytes);
  if (!digest) return base::Fail(digest.error());
  return base::Base64Encode(*digest);
}

}  // namespace cloudsdk::utils
