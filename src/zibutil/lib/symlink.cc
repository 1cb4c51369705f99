// The create-symlink and read-symlink commands: a link object to another
// object of the same bucket, and a link's headers with its target.
#include <fmt/format.h>

#include <ostream>

#include "base/console.h"
#include "zibutil/lib/commands.h"
#include "zibutil/lib/errors.h"
#include "zibutil/lib/header_lines.h"
#include "zibutil/lib/storage_url.h"

namespace zibutil {
namespace {

// The target key: a plain name as it is, else the object of a cloud address
// of the link's own bucket.
base::Result<std::string> checkArgs(const CloudURL& link, const StorageURLer& target,
                                    const std::vector<std::string>& args) {
  // CloudURLFromString accepts an address without bucket or object, so both are checked here,
  // before any request is made.
  if (link.bucket.empty()) {
    return base::Fail(URLError(fmt::format("invalid cloud url: {}, miss bucket", args[0])));
  }
  if (link.object.empty()) {
    return base::Fail(URLError(
        fmt::format("invalid cloud url: {}, miss object, symlink object can't be empty", args[0])));
  }
  // A text without the scheme was parsed as a FileURL, so the key returned has already been
  // decoded and has had its home directory expanded by FileURL::Init.
  if (!target.IsCloudURL()) return target.ToString();
  // The cast relies on IsCloudURL being true for CloudURL alone; another class answering true
  // would break it.
  const auto& cloud = static_cast<const CloudURL&>(target);
  if (cloud.bucket.empty()) {
    return base::Fail(URLError(fmt::format("invalid cloud url: {}, miss bucket", args[1])));
  }
  if (cloud.bucket != link.bucket) {
    return base::Fail(URLError(fmt::format(
        "the bucket of target object: {} must be the same with the bucket of symlink object: {}",
        cloud.bucket, link.bucket)));
  }
  if (cloud.object.empty()) {
    return base::Fail(URLError(
        fmt::format("invalid cloud url: {}, miss object, target object can't be empty", args[1])));
  }
  return cloud.object;
}

}  // namespace

// Both addresses are parsed and checked before the bucket is opened. The target is not looked up,
// so this command makes no check that it exists.
base::Result<void> CreateSymlinkCommand::RunCommand() {
  const std::string encodingType = ValueOr(GetString("encodingType", command.options));
  auto link = CloudURLFromString(command.args[0], encodingType);
  if (!link) return base::Fail(link.error());
  // The target may be a plain name, so it is parsed as either kind of URL, while the link has to
  // be a cloud address.
  auto target = StorageURLFromString(command.args[1], encodingType);
  if (!target) return base::Fail(target.error());
  auto targetKey = checkArgs(*link, **target, command.args);
  if (!targetKey) return base::Fail(targetKey.error());
  auto bucket = command.zibBucket(link->bucket);
  if (!bucket) return base::Fail(bucket.error());
  auto created = command.retry([&] { return bucket->PutSymlink(link->object, *targetKey); });
  if (!created) return base::Fail(MakeObjectError(created.error(), link->bucket, link->object));
  return {};
}

base::Result<void> ReadSymlinkCommand::RunCommand() {
  // ObjectURLFromString already demands a bucket and an object, so no further check of the address
  // is needed here.
  auto link =
      ObjectURLFromString(command.args[0], ValueOr(GetString("encodingType", command.options)));
  if (!link) return base::Fail(link.error());
  auto bucket = command.zibBucket(link->bucket);
  if (!bucket) return base::Fail(bucket.error());
  // GetSymlink is given the link's own key; the target is not read.
  auto headers = command.retry([&] { return bucket->GetSymlink(link->object); });
  if (!headers) return base::Fail(MakeObjectError(headers.error(), link->bucket, link->object));
  base::Out() << FormatHeaderLines(
      HeaderLines(*headers, {"Date", "X-Zib-Request-Id", "Server", "Content-Length",
                             "x-zib-server-time", "connection"}),
      24);
  return {};
}

}  // namespace zibutil
