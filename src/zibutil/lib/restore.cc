/*
 * Asks the service to restore one object, or with recursive every object that RunBatch finds under
 * the address. Both ways go through zibRestoreObject, which applies the retry rule and treats a
 * restore already under way as done. The address is checked before the bucket is opened, and the
 * question comes last, only for a recursive run without force.
 */
#include <fmt/format.h>

#include "zib/error.h"
#include "zibutil/lib/batch.h"
#include "zibutil/lib/commands.h"
#include "zibutil/lib/errors.h"
#include "zibutil/lib/retry_rule.h"

namespace zibutil {
namespace {

// Both the status and the code must match, since 409 also stands for other conflicts.
bool RestoreInProgress(const base::Error& err) {
  const auto* service = err.detail<zib::ServiceError>();
  return service != nullptr && service->StatusCode == 409 &&
         service->Code == "RestoreAlreadyInProgress";
}

base::Result<void> zibRestoreObject(const Command& command, const zib::Bucket& bucket,
                                    const std::string& key) {
  base::Result<void> result = RetryRule(command.options, [&]() -> base::Result<void> {
    base::Result<void> sent = bucket.RestoreObject(key);
    // Turned into a success inside the retried operation, so it ends the attempts at once instead
    // of using them up.
    if (!sent && RestoreInProgress(sent.error())) return {};
    return sent;
  });
  if (!result) return base::Fail(MakeObjectError(result.error(), bucket.BucketName, key));
  return {};
}

}  // namespace

base::Result<void> RestoreCommand::RunCommand() {
  monitor.init("Restored");
  const OptionMapType& options = command.options;
  const bool recursive = ValueOr(GetBool("recursive", options));
  const std::string& typed = command.args.at(0);
  auto cloudURL = BucketURLArgument(command);
  if (!cloudURL) return base::Fail(cloudURL.error());
  if (!recursive && cloudURL->object.empty()) {
    return base::Fail(UsageError(fmt::format(
        "restore object invalid cloud url: {}, object empty. Restore bucket is not supported, if "
        "you mean batch restore objects, please use --recursive",
        typed)));
  }
  auto bucket = command.zibBucket(cloudURL->bucket);
  if (!bucket) return base::Fail(bucket.error());
  // A single object needs no question and does not touch the monitor.
  if (!recursive) return zibRestoreObject(command, *bucket, cloudURL->object);

  if (!ValueOr(GetBool("force", options)) &&
      !Confirm(fmt::format("Do you really mean to recursivlly restore objects of {}(y or N)? ",
                           typed))) {
    PrintCanceled();
    return {};
  }
  // Restore takes no filter words, so the batch gets an empty list.
  const std::vector<filterOptionType> noFilters;
  return RunBatch({.command = command,
                   .bucket = *bucket,
                   .cloudURL = *cloudURL,
                   .monitor = monitor,
                   .option = reOption,
                   .filters = noFilters,
                   .reportText = "restore {}",
                   .operation = [&](const std::string& key) {
                     return zibRestoreObject(command, *bucket, key);
                   }});
}

}  // namespace zibutil
