// The rm command: the removal of objects, multipart uploads or a bucket.
#include <fmt/format.h>

#include <thread>

#include "zib/error.h"
#include "zibutil/lib/batch.h"
#include "zibutil/lib/commands.h"
#include "zibutil/lib/console_line.h"
#include "zibutil/lib/errors.h"
#include "zibutil/lib/listing_checks.h"
#include "zibutil/lib/retry_rule.h"
#include "zibutil/lib/rm_monitor.h"

namespace zibutil {
namespace {

// An error that carries no service answer has a null detail and matches no code.
bool HasCode(const base::Error& err, const char* code) {
  const auto* service = err.detail<zib::ServiceError>();
  return service != nullptr && service->Code == code;
}

// One run of rm: the bucket, the address and the options it was given.
class Remover {
 public:
  // Keeps references only, so the command, bucket, address, monitor and options must all outlive
  // the remover; in RunCommand they do.
  Remover(const Command& command, const zib::Bucket& bucket, const CloudURL& cloudURL,
          RMMonitor& monitor, const removeOptionType& option)
      : command_(command), bucket_(bucket), url_(cloudURL), monitor_(monitor), option_(option) {}

  void entryStatistic(const std::atomic<bool>& stop);
  base::Result<void> removeEntry();

 private:
  // True when at least one of the given bits is set, so has(allType) would not ask for both kinds.
  bool has(std::int64_t bits) const { return (option_.typeSet & bits) != 0; }
  base::Result<void> removeObject();
  base::Result<void> batchDeleteObjects();
  std::pair<std::int64_t, std::optional<base::Error>> zibBatchDeleteObjectsRetry(
      const std::vector<std::string>& keys);
  base::Result<void> removeMultipartUploadsEntry();
  base::Result<void> removeBucket();
  void updateObjectMonitor(std::int64_t okNum, std::int64_t errNum);
  // The uploads of each page to remove, in listing order: all with recursive,
  // else those of the exact key up to the first other key.
  base::Result<void> forEachUpload(const std::function<bool(const zib::UncompletedUpload&)>& take,
                                   const std::atomic<bool>* stop);

  const Command& command_;
  const zib::Bucket& bucket_;
  const CloudURL& url_;
  RMMonitor& monitor_;
  const removeOptionType& option_;
};

// Asks for page after page and hands each upload to take. A false from take ends the walk as a
// success, so a caller that stops for a failure must keep that failure itself. The stop flag is
// read only between pages, and a null one lets the walk run to the end.
base::Result<void> Remover::forEachUpload(
    const std::function<bool(const zib::UncompletedUpload&)>& take, const std::atomic<bool>* stop) {
  std::string prefix = url_.object, keyMarker, uploadIdMarker;
  ListingProgress progress;
  while (true) {
    auto listed = command_.zibListMultipartUploadsRetry(
        bucket_,
        {zib::Prefix(prefix), zib::KeyMarker(keyMarker), zib::UploadIDMarker(uploadIdMarker)});
    if (!listed) return base::Fail(listed.error());
    if (auto under = checkListedUploads(bucket_.BucketName, url_.object, *listed); !under) {
      return under;
    }
    for (const zib::UncompletedUpload& upload : listed->Uploads) {
      // The listing goes by prefix, so asking for "a" also brings "ab", whose uploads must be left
      // alone when one exact key was named.
      if (!option_.recursive && upload.Key != url_.object) break;
      if (!take(upload)) return {};
    }
    if (!listed->IsTruncated || (stop != nullptr && *stop)) return {};
    // Without this check an answer that repeats its markers would keep the loop asking for the
    // same page for ever.
    if (auto advances = progress.checkListingAdvances(
            {keyMarker, uploadIdMarker}, {listed->NextKeyMarker, listed->NextUploadIDMarker});
        !advances) {
      return advances;
    }
    prefix = listed->Prefix;
    keyMarker = listed->NextKeyMarker;
    // One key can have several uploads, and a page may end between them; the key marker alone
    // could not say where to go on.
    uploadIdMarker = listed->NextUploadIDMarker;
  }
}

// Runs beside the removal and only feeds the totals of the progress line. A failed listing here is
// noted in the monitor and does not fail the command. A single object is not counted here, because
// removeObject adds it itself.
void Remover::entryStatistic(const std::atomic<bool>& stop) {
  if (has(objectType) && option_.recursive) {
    auto walked = ForEachObjectPage(command_, bucket_, url_.object, [&](const auto& listed) {
      monitor_.updateScanNum(static_cast<std::int64_t>(listed.Objects.size()));
      return !stop;
    });
    if (!walked) monitor_.setScanError(walked.error());
  }
  if (has(multipartType)) {
    auto walked = forEachUpload(
        [&](const zib::UncompletedUpload&) {
          monitor_.updateScanUploadIdNum(1);
          return true;
        },
        &stop);
    if (!walked) monitor_.setScanError(walked.error());
  }
  // Reached after a failed scan too; the stored error still keeps the monitor from taking the
  // totals as complete.
  monitor_.setScanEnd();
}

void Remover::updateObjectMonitor(std::int64_t okNum, std::int64_t errNum) {
  monitor_.updateObjectNum(okNum);
  monitor_.updateErrObjectNum(errNum);
  PrintProgressBar(monitor_, false, normalExit);
}

// Works in a fixed order: objects, uploads, then the bucket, since a bucket must be empty before
// the service deletes it. The first failure returns at once, so no later kind is touched.
base::Result<void> Remover::removeEntry() {
  // The bucket bit is masked out here and reported by removeBucket, once the user has agreed.
  monitor_.updateOP(option_.typeSet & allType);
  if (has(objectType)) {
    auto removed = option_.recursive ? batchDeleteObjects() : removeObject();
    if (!removed) return removed;
  }
  if (has(multipartType)) {
    if (auto removed = removeMultipartUploadsEntry(); !removed) return removed;
  }
  if (has(bucketType)) return removeBucket();
  return {};
}

// An object that is known to be absent counts as success, with no delete sent and no number
// changed. When the check itself fails, the delete is still tried, and only its result decides
// what is returned.
base::Result<void> Remover::removeObject() {
  const std::string& key = url_.object;
  auto exists = RetryRule(command_.options, [&] { return bucket_.IsObjectExist(key); });
  if (!exists) {
    monitor_.setScanError(MakeObjectError(exists.error(), bucket_.BucketName, key));
  } else if (*exists) {
    monitor_.updateScanNum(1);
  } else {
    return {};
  }
  auto deleted = RetryRule(command_.options, [&] { return bucket_.DeleteObject(key); });
  updateObjectMonitor(deleted ? 1 : 0, deleted ? 0 : 1);
  if (deleted) return {};
  // With op at 0 the monitor has no kind left to name in its closing line, and the returned error
  // tells of the failure. When uploads were asked for as well, op stays as it is.
  if (monitor_.getOP() == objectType) monitor_.setOP(0);
  return base::Fail(MakeObjectError(deleted.error(), bucket_.BucketName, key));
}

// Returns how many of the keys were removed, and an error unless all were. In quiet mode the
// service names only the keys it could not delete, so an empty DeletedObjects means full success.
// RetryLimit gives at least 1, so one request is sent for a list that is not empty.
std::pair<std::int64_t, std::optional<base::Error>> Remover::zibBatchDeleteObjectsRetry(
    const std::vector<std::string>& keys) {
  const auto all = static_cast<std::int64_t>(keys.size());
  if (keys.empty()) return {0, std::nullopt};
  std::vector<std::string> toSend = keys;
  const int limit = RetryLimit(command_.options);
  for (int attempt = 1;; ++attempt) {
    auto deleted = bucket_.DeleteObjects(toSend, {zib::DeleteObjectsQuiet(true)});
    if (deleted && deleted->DeletedObjects.empty()) return {all, std::nullopt};
    if (attempt >= limit) {
      if (!deleted) {
        // The keys still in toSend count as not removed. With 1000 keys, a first answer that keeps
        // 3 and a last request that fails, the result is 1000 - 3 = 997.
        return {all - static_cast<std::int64_t>(toSend.size()),
                MakeBucketError(deleted.error(), bucket_.BucketName)};
      }
      const std::vector<std::string>& kept = deleted->DeletedObjects;
      return {all - static_cast<std::int64_t>(kept.size()),
              base::Error(base::ErrorKind::kService,
                          fmt::format("delete objects: [{}] failed", fmt::join(kept, " ")))};
    }
    // Only the keys that were kept go out again; after a failed request the whole list is
    // repeated.
    if (deleted) toSend = deleted->DeletedObjects;
  }
}

// Sends one delete request for each listed page. A page with a key left over ends the walk, and
// its error is carried out in failed, because a walk stopped by the callback does not report it.
base::Result<void> Remover::batchDeleteObjects() {
  std::optional<base::Error> failed;
  auto walked = ForEachObjectPage(command_, bucket_, url_.object, [&](const auto& listed) {
    std::vector<std::string> keys;
    keys.reserve(listed.Objects.size());
    for (const zib::ObjectProperties& object : listed.Objects) keys.push_back(object.Key);
    auto [removed, err] = zibBatchDeleteObjectsRetry(keys);
    // Counted before the walk may stop, so a page removed in part still shows: 1000 keys with 997
    // removed add 997 and 3.
    updateObjectMonitor(removed, static_cast<std::int64_t>(keys.size()) - removed);
    failed = std::move(err);
    return !failed;
  });
  if (!walked) return walked;
  if (failed) return base::Fail(*failed);
  return {};
}

// One task lists uploads into a bounded channel while a second aborts them, so listing and
// aborting overlap. Each task pushes one TaskEnd when it finishes, and this method waits for both
// or returns the first error.
base::Result<void> Remover::removeMultipartUploadsEntry() {
  Channel<uploadIdInfoType> chUploadIds(ChannelBuf);
  // Room for more than the two ends that are pushed, so neither task has to wait here.
  Channel<TaskEnd> chEnds(3);
  // Declared after the channels and so destroyed before them; the tasks and the cancel callback
  // use both by reference.
  TaskGroup tasks([&] {
    chUploadIds.Cancel();
    chEnds.Cancel();
  });
  base::Result<void> started = tasks.Start([&] {
    auto walked = forEachUpload(
        [&](const zib::UncompletedUpload& upload) {
          return chUploadIds.Push({upload.Key, upload.UploadID});
        },
        nullptr);
    chEnds.Push(
        TaskEnd{.fromList = true, .err = walked ? std::nullopt : std::optional(walked.error())});
    // Closing lets the aborting task finish the queued uploads and then leave its loop; without it
    // that task would wait for more.
    chUploadIds.Close();
  });
  if (started) {
    started = tasks.Start([&] {
      while (std::optional<uploadIdInfoType> item = chUploadIds.Pop()) {
        auto aborted = RetryRule(command_.options, [&]() -> base::Result<void> {
          auto sent = bucket_.AbortMultipartUpload({bucket_.BucketName, item->key, item->uploadId});
          // The upload is already gone, for instance because an earlier attempt worked but its
          // answer was lost. That is the wanted state, so it counts as aborted.
          if (!sent && HasCode(sent.error(), "NoSuchUpload")) return {};
          return sent;
        });
        monitor_.updateUploadIdNum(aborted ? 1 : 0);
        monitor_.updateErrUploadIdNum(aborted ? 0 : 1);
        PrintProgressBar(monitor_, false, normalExit);
        if (!aborted) {
          chEnds.Push(
              TaskEnd{.err = MakeObjectError(aborted.error(), bucket_.BucketName, item->key)});
          // The first upload that cannot be aborted ends this task, and those still queued are not
          // tried.
          return;
        }
      }
      chEnds.Push(TaskEnd{});
    });
  }
  if (!started) return started;
  for (int ends = 0; ends < 2;) {
    std::optional<TaskEnd> end = chEnds.Pop();
    if (!end) break;
    if (end->err) return base::Fail(*end->err);
    ++ends;
  }
  return {};
}

base::Result<void> Remover::removeBucket() {
  if (!option_.force) {
    std::string question;
    {
      // The lock covers only the making of the text and is released before Confirm waits for the
      // user, so other output is not held up meanwhile.
      std::lock_guard lock(OutputMutex());
      question = consoleLine(
          fmt::format("Do you really mean to remove the Bucket: {}(y or N)? ", bucket_.BucketName));
    }
    if (!Confirm(question)) {
      PrintCanceled();
      return {};
    }
  }
  // Set only after the question: the closing line reports a failure when the bucket bit is set and
  // no bucket was removed, which would be wrong for a declined question.
  monitor_.updateOP(bucketType);
  auto deleted =
      RetryRule(command_.options, [&] { return bucket_.Client.DeleteBucket(bucket_.BucketName); });
  if (!deleted) return base::Fail(MakeBucketError(deleted.error(), bucket_.BucketName));
  monitor_.updateRemovedBucket(bucket_.BucketName);
  return {};
}

}  // namespace

// Checks the options against the address and turns them into typeSet. The checks apply only
// without recursive, where the address must name an object, or a bare bucket together with
// --bucket.
base::Result<void> RemoveCommand::assembleOption(const CloudURL& cloudURL) {
  const OptionMapType& options = command.options;
  rmOption.recursive = ValueOr(GetBool("recursive", options));
  rmOption.force = ValueOr(GetBool("force", options));
  const bool multipart = ValueOr(GetBool("multipart", options));
  const bool all = ValueOr(GetBool("allType", options));
  const bool toBucket = ValueOr(GetBool("bucket", options));
  if (!rmOption.recursive) {
    const std::string& typed = command.args.at(0);
    if (toBucket && (multipart || all)) {
      return base::Fail(UsageError(
          cloudURL.object.empty()
              ? "remove bucket redundant option: --multipart or --all-type, if you mean remove all "
                "objects and the bucket meanwhile, you should add --recursive option"
              : "remove object redundant option: --bucket, remove bucket after remove single "
                "object is not supported"));
    }
    if (toBucket && !cloudURL.object.empty()) {
      return base::Fail(UsageError(
          fmt::format("remove bucket invalid url: {}, object not empty, if you mean remove "
                      "object, you should not use --bucket option",
                      typed)));
    }
    if (!toBucket && cloudURL.object.empty()) {
      return base::Fail(UsageError(fmt::format(
          "remove bucket, miss --bucket option, if you mean remove object, invalid url: {}, miss "
          "object",
          typed)));
    }
  }
  rmOption.typeSet = 0;
  if (multipart) rmOption.typeSet = multipartType;
  if (all) rmOption.typeSet |= allType;
  if (toBucket) rmOption.typeSet |= bucketType;
  // A recursive run that names neither kind removes objects: recursive with bucket gives
  // objectType and bucketType, while recursive with multipart stays with uploads alone. Without
  // recursive, objects are the choice only when no option set a kind.
  if (rmOption.recursive) {
    if ((rmOption.typeSet & allType) == 0) rmOption.typeSet |= objectType;
  } else if (rmOption.typeSet == 0) {
    rmOption.typeSet = objectType;
  }
  return {};
}

// Asks before a recursive removal of entries. The bucket has a question of its own in
// removeBucket, so a recursive run with --bucket may ask twice.
bool RemoveCommand::confirmRemoveObject() const {
  if (rmOption.force || !rmOption.recursive || (rmOption.typeSet & allType) == 0) return true;
  std::vector<std::string> kinds;
  if (rmOption.typeSet & objectType) kinds.push_back("objects");
  if (rmOption.typeSet & multipartType) kinds.push_back("multipart uploadIds");
  if (Confirm(fmt::format("Do you really mean to remove recursively {} of {}(y or N)? ",
                          fmt::join(kinds, " and "), command.args.at(0)))) {
    return true;
  }
  PrintCanceled();
  return false;
}

// Address and options are checked before the first question, so a wrong command line fails without
// asking. A declined question ends the command as a success.
base::Result<void> RemoveCommand::RunCommand() {
  monitor.init();
  auto cloudURL = BucketURLArgument(command);
  if (!cloudURL) return base::Fail(cloudURL.error());
  auto bucket = command.zibBucket(cloudURL->bucket);
  if (!bucket) return base::Fail(bucket.error());
  if (auto assembled = assembleOption(*cloudURL); !assembled) return assembled;
  if (!confirmRemoveObject()) return {};

  Remover remover(command, *bucket, *cloudURL, monitor, rmOption);
  base::Result<void> removed;
  {
    // Declared before the group, so the flag outlives the group whose callback and task use it.
    std::atomic<bool> stop{false};
    TaskGroup counting([&] { stop = true; });
    removed = counting.Start([&] { remover.entryStatistic(stop); });
    if (removed) removed = remover.removeEntry();
    // Drawn on success and failure alike, and the count may still be running then; the monitor's
    // finish flag silences later progress lines.
    PrintProgressBar(monitor, true, removed ? normalExit : errExit);
  }
  return removed;
}

}  // namespace zibutil
