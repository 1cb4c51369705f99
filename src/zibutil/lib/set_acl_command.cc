/*
 * Sets an ACL on one bucket, on one object or on the objects that a batch selects. RunCommand
 * reads the options and filters, resolves the URL and the bucket, and then takes one of these
 * three paths. Each path gets its value from getACL before it sends a request that sets an ACL.
 * The requests go through the two retry helpers, which attach the bucket name, or the bucket and
 * key, to the error that is left after RetryRule.
 */
#include <fmt/format.h>

#include "zibutil/lib/batch.h"
#include "zibutil/lib/commands.h"
#include "zibutil/lib/errors.h"
#include "zibutil/lib/retry_rule.h"
#include "zibutil/lib/set_acl.h"

namespace zibutil {
namespace {

base::Result<void> zibSetBucketACLRetry(const Command& command, const zib::Client& client,
                                        const std::string& bucketName, const std::string& acl) {
  auto result = RetryRule(command.options, [&] { return client.SetBucketACL(bucketName, acl); });
  if (!result) return base::Fail(MakeBucketError(result.error(), bucketName));
  return {};
}

base::Result<void> zibSetObjectACLRetry(const Command& command, const zib::Bucket& bucket,
                                        const std::string& key, const std::string& acl) {
  auto result = RetryRule(command.options, [&] { return bucket.SetObjectACL(key, acl); });
  if (!result) return base::Fail(MakeObjectError(result.error(), bucket.BucketName, key));
  return {};
}

}  // namespace

// The second argument is used when there is one; otherwise the user is asked, with the values of
// the list that aclType selects. Both ways end in checkACL with the same aclType, so typed and
// prompted values obey one rule. recursive changes only the wording of the prompt.
base::Result<std::string> SetACLCommand::getACL(int aclType, bool recursive) const {
  std::string acl;
  if (command.args.size() == 2) {
    acl = command.args[1];
  } else {
    const char* what = aclType == bucketACL ? "bucket" : recursive ? "objects" : "object";
    // The prompt does not end in a newline, so it is flushed before the read starts waiting.
    base::Out() << fmt::format("Please enter the acl you want to set on the {}({}):", what,
                               formatACLString(aclType, ", "))
                << std::flush;
    const ScannedWord answer = ScanWord();
    if (!answer.ok) {
      return base::Fail(UsageError(fmt::format("invalid acl: {}, please check", answer.word)));
    }
    acl = answer.word;
  }
  return command.checkACL(acl, aclType);
}

base::Result<void> SetACLCommand::RunCommand() {
  monitor.init("Setted acl on");
  const OptionMapType& options = command.options;
  const bool recursive = ValueOr(GetBool("recursive", options));
  const bool toBucket = ValueOr(GetBool("bucket", options));
  const bool force = ValueOr(GetBool("force", options));
  auto collected = CollectFilters(options, recursive);
  if (!collected) return base::Fail(collected.error());
  filters = *std::move(collected);
  const std::string& typed = command.args.at(0);
  auto cloudURL = BucketURLArgument(command);
  if (!cloudURL) return base::Fail(cloudURL.error());
  auto bucket = command.zibBucket(cloudURL->bucket);
  if (!bucket) return base::Fail(bucket.error());

  // The URL and option checks of this path come before getACL, so a wrong call fails without
  // prompting for a value.
  if (toBucket) {
    if (!cloudURL->object.empty()) {
      return base::Fail(UsageError(
          fmt::format("set bucket acl invalid url: {}, object not empty, if you mean set object "
                      "acl, you should not use --bucket option",
                      typed)));
    }
    if (recursive) {
      return base::Fail(
          UsageError("set bucket acl do not support --recursive option, if you mean set object "
                     "acl recursivlly, you should not use --bucket option"));
    }
    auto acl = getACL(bucketACL, false);
    if (!acl) return base::Fail(acl.error());
    return zibSetBucketACLRetry(command, bucket->Client, cloudURL->bucket, *acl);
  }
  if (!recursive) {
    if (cloudURL->object.empty()) {
      return base::Fail(UsageError(
          fmt::format("set object acl invalid url: {}, object empty, if you mean set bucket acl, "
                      "you should use --bucket option",
                      typed)));
    }
    auto acl = getACL(objectACL, false);
    if (!acl) return base::Fail(acl.error());
    return zibSetObjectACLRetry(command, *bucket, cloudURL->object, *acl);
  }

  // Declining is not an error: the command reports the cancellation and succeeds, with no ACL
  // asked for or set.
  if (!force &&
      !Confirm(fmt::format("Do you really mean to recursivlly set acl on objects of {}(y or N)? ",
                           typed))) {
    PrintCanceled();
    return {};
  }
  // The value is fetched once and used for the whole batch. The operation below holds bucket and
  // acl by reference, so it must not be called after RunCommand returns.
  auto acl = getACL(objectACL, true);
  if (!acl) return base::Fail(acl.error());
  return RunBatch({.command = command,
                   .bucket = *bucket,
                   .cloudURL = *cloudURL,
                   .monitor = monitor,
                   .option = saOption,
                   .filters = filters,
                   .reportText = "set acl on {}",
                   .operation = [&](const std::string& key) {
                     return zibSetObjectACLRetry(command, *bucket, key, *acl);
                   }});
}

}  // namespace zibutil
