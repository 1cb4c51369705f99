// The stat command: a bucket's information or an object's headers with its
// owner and ACL, one "name: value" line each.
#include <fmt/format.h>

#include <ostream>

#include "base/console.h"
#include "zibutil/lib/commands.h"
#include "zibutil/lib/errors.h"
#include "zibutil/lib/header_lines.h"
#include "zibutil/lib/local_time.h"
#include "zibutil/lib/storage_url.h"

namespace zibutil {
namespace {

// Prints one line per entry in the order of the array, so the sequence on the console is the one
// written here. A failed request ends the function before anything is printed.
base::Result<void> bucketStat(const Command& command, const zib::Bucket& bucket) {
  auto info = command.retry([&] { return bucket.Client.GetBucketInfo(bucket.BucketName); });
  if (!info) return base::Fail(MakeBucketError(info.error(), bucket.BucketName));
  // A reference into info, which must outlive every use of b below.
  const zib::BucketInfo& b = info->BucketInfo;
  const std::pair<const char*, std::string> lines[] = {
      {"Name", b.Name},
      {"Location", b.Location},
      {"CreationDate", base::LocalTimeText(b.CreationDate)},
      {"ExtranetEndpoint", b.ExtranetEndpoint},
      {"IntranetEndpoint", b.IntranetEndpoint},
      {"ACL", b.ACL},
      {"Owner", b.Owner.ID},
      {"StorageClass", b.StorageClass},
  };
  std::string text;
  for (const auto& [name, value] : lines) {
    // Names are padded to 18 columns so that the colons line up; the longest, "IntranetEndpoint",
    // has 16 characters. A longer name would push its own colon out of line.
    text += fmt::format("{:<18}: {}\n", name, base::OutText(value));
  }
  base::Out() << text;
  return {};
}

base::Result<void> objectStat(const Command& command, const zib::Bucket& bucket,
                              const std::string& object) {
  auto acl = command.retry([&] { return bucket.GetObjectACL(object); });
  if (!acl) return base::Fail(MakeObjectError(acl.error(), bucket.BucketName, object));
  auto headers = command.zibGetObjectStatRetry(bucket, object, {});
  if (!headers) return base::Fail(headers.error());
  auto lines = HeaderLines(
      *headers, {"Date", "X-Zib-Request-Id", "Server", "x-zib-server-time", "connection"});
  // Set after the headers are in, so these two values win over a header line of the same name.
  lines["Owner"] = acl->Owner.ID;
  lines["ACL"] = acl->ACL;
  base::Out() << FormatHeaderLines(lines, 28);
  return {};
}

}  // namespace

base::Result<void> StatCommand::RunCommand() {
  const std::string& arg = command.args[0];
  auto url = CloudURLFromString(arg, ValueOr(GetString("encodingType", command.options)));
  if (!url) return base::Fail(url.error());
  if (url->bucket.empty()) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      fmt::format("invalid cloud url: {}, miss bucket", arg));
  }
  auto bucket = command.zibBucket(url->bucket);
  if (!bucket) return base::Fail(bucket.error());
  if (url->object.empty()) return bucketStat(command, *bucket);
  return objectStat(command, *bucket, url->object);
}

}  // namespace zibutil
