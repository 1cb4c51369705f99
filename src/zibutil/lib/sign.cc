// The sign command: a pre-signed download address of one object.
#include <fmt/format.h>

#include <chrono>
#include <ostream>

#include "base/console.h"
#include "zibutil/lib/commands.h"
#include "zibutil/lib/errors.h"
#include "zibutil/lib/storage_url.h"

namespace zibutil {

base::Result<void> SignurlCommand::RunCommand() {
  auto url =
      ObjectURLFromString(command.args[0], ValueOr(GetString("encodingType", command.options)));
  if (!url) return base::Fail(url.error());
  const std::int64_t timeout = ValueOr(GetInt("timeout", command.options));
  auto bucket = command.zibBucket(url->bucket);
  if (!bucket) return base::Fail(bucket.error());
  // The expiry is now plus the validity: a sum past the 64-bit range would
  // wrap to an expiry long past.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               base::CurrentClock().Now().time_since_epoch())
                               .count();
  if (timeout > 0 && timeout > MaxInt64 - now) {
    return base::Fail(MakeObjectError(
        base::Error(
            base::ErrorKind::kInvalidArgument,
            fmt::format("invalid expires: {}, expires must not pass {}", timeout, MaxInt64 - now)),
        url->bucket, url->object));
  }
  auto signedURL = bucket->SignURL(url->object, "GET", timeout);
  if (!signedURL) return base::Fail(MakeObjectError(signedURL.error(), url->bucket, url->object));
  base::Out() << *signedURL << "\n";
  return {};
}

}  // namespace zibutil
