// The resumable server-side multipart copy of an object.
#include <unistd.h>

#include "base/strconv.h"
#include "zib/bucket.h"
#include "zib/checkpoint.h"
#include "zib/copy_checkpoint.h"
#include "zib/operation.h"
#include "zib/part_engine.h"

namespace zib {
namespace {

using copyEngine = partEngine<copyPart, UploadPart>;

// The returned function holds references to all of these arguments, so they must outlive the
// transfer that runs it.
copyEngine::Work partCopier(const Bucket& destBucket, const InitiateMultipartUploadResult& imur,
                            const std::string& srcBucketName, const std::string& srcObjectKey,
                            const std::vector<Option>& partOptions) {
  return [&](int, const copyPart& part) {
    return destBucket.UploadPartCopy(imur, srcBucketName, srcObjectKey, part.Start, part.length(),
                                     part.Number, partOptions);
  };
}

// The two handles of a copy; either name may fail the bucket-name rule.
struct copyBuckets {
  Bucket src;
  Bucket dest;
};

// The destination handle is made anew from its name so that this name is checked as well; it goes
// first, so its error wins when both names are bad.
base::Result<copyBuckets> makeBuckets(const Bucket& handle, const std::string& srcBucketName) {
  base::Result<Bucket> dest = handle.Client.Bucket(handle.BucketName);
  if (!dest) return base::Fail(dest.error());
  base::Result<Bucket> src = handle.Client.Bucket(srcBucketName);
  if (!src) return base::Fail(src.error());
  return copyBuckets{std::move(*src), std::move(*dest)};
}

// Copies without a record on disk: the source's size gives the parts, an upload is opened, the
// parts are copied by routines workers, and the upload is completed. Once the upload is open, a
// failed transfer or completion aborts it, since nothing would remember its id for a later call.
base::Result<void> copyFile(const Bucket& handle, const std::string& srcBucketName,
                            const std::string& srcObjectKey, const std::string& destObjectKey,
                            std::int64_t partSize, const std::vector<Option>& options,
                            int routines) {
  base::Result<copyBuckets> buckets = makeBuckets(handle, srcBucketName);
  if (!buckets) return base::Fail(buckets.error());
  std::shared_ptr<ProgressListener> listener = listenerOf(options);
  // Each request takes only the options chosen for its kind; InitiateMultipartUpload below is
  // given the full list.
  std::vector<Option> headerOptions = ChoiceHeadObjectOption(options);
  std::vector<Option> partOptions = ChoiceTransferPartOption(options);
  std::vector<Option> completeOptions = ChoiceCompletePartOption(options);
  std::vector<Option> abortOptions = ChoiceAbortPartOption(options);
  base::Result<Header> meta = buckets->src.GetObjectDetailedMeta(srcObjectKey, headerOptions);
  if (!meta) return base::Fail(meta.error());
  // A missing or malformed length fails here, before an upload exists that would need aborting.
  base::Result<std::int64_t> objectSize = base::ParseInt(HeaderGet(*meta, "Content-Length"));
  if (!objectSize) return base::Fail(objectSize.error());
  std::vector<copyPart> parts = getCopyParts(*objectSize, partSize);
  base::Result<InitiateMultipartUploadResult> imur =
      buckets->dest.InitiateMultipartUpload(destObjectKey, options);
  if (!imur) return base::Fail(imur.error());

  transferProgress progress{listener.get(), 0, 0, true};
  for (const copyPart& part : parts) progress.totalBytes += part.length();
  // Sized in advance so that each result has its own slot, whatever order the parts finish in.
  std::vector<UploadPart> done(parts.size());
  copyEngine engine;
  // Without a checkpoint the upload is aborted before the failed event.
  base::Result<void> copied = runTransfer<copyPart, UploadPart>(
      engine, parts, routines,
      partCopier(buckets->dest, *imur, srcBucketName, srcObjectKey, partOptions),
      [&](UploadPart part) {
        // Part numbers start at 1 and must follow the order of parts: part 3 has its length in
        // parts[2] and its result in done[2].
        std::int64_t length = parts[part.PartNumber - 1].length();
        done[part.PartNumber - 1] = std::move(part);
        return length;
      },
      progress, [&] { (void)buckets->dest.AbortMultipartUpload(*imur, abortOptions); });
  if (!copied) return copied;
  base::Result<CompleteMultipartUploadResult> completed =
      buckets->dest.CompleteMultipartUpload(*imur, done, completeOptions);
  if (!completed) {
    (void)buckets->dest.AbortMultipartUpload(*imur, abortOptions);
    // The caller gets the completion's error; the outcome of the abort is dropped so that it
    // cannot hide the cause.
    return base::Fail(completed.error());
  }
  return {};
}

// Copies with a record at cpFilePath, so that a later call can go on where this one stopped. A
// record that fits this source and destination is resumed; otherwise prepare starts a fresh one.
// partSize matters only to prepare: a resumed copy keeps the part boundaries in its record.
base::Result<void> copyFileWithCp(const Bucket& handle, const std::string& srcBucketName,
                                  const std::string& srcObjectKey, const std::string& destObjectKey,
                                  std::int64_t partSize, const std::vector<Option>& options,
                                  const std::string& cpFilePath, int routines) {
  base::Result<copyBuckets> buckets = makeBuckets(handle, srcBucketName);
  if (!buckets) return base::Fail(buckets.error());
  std::shared_ptr<ProgressListener> listener = listenerOf(options);
  copyCheckpoint ccp;
  if (!ccp.load(cpFilePath)) {
    ::unlink(cpFilePath.c_str());
    // Back to defaults, so that nothing from a failed load reaches the checks below.
    ccp = {};
  }
  std::vector<Option> headerOptions = ChoiceHeadObjectOption(options);
  std::vector<Option> partOptions = ChoiceTransferPartOption(options);
  std::vector<Option> completeOptions = ChoiceCompletePartOption(options);
  base::Result<Header> meta = buckets->src.GetObjectDetailedMeta(srcObjectKey, headerOptions);
  if (!meta) return base::Fail(meta.error());
  base::Result<bool> valid = ccp.isValid(*meta);
  // An error from isValid counts as no match and leads to a fresh start, not a failure. The names
  // are compared too, because an unchanged source says nothing about where the recorded upload was
  // going.
  bool same = valid && *valid && ccp.SrcBucketName == srcBucketName &&
              ccp.SrcObjectKey == srcObjectKey && ccp.DestBucketName == handle.BucketName &&
              ccp.DestObjectKey == destObjectKey;
  if (!same) {
    if (base::Result<void> prepared = ccp.prepare(*meta, buckets->src, srcObjectKey, buckets->dest,
                                                  destObjectKey, partSize, options);
        !prepared) {
      return prepared;
    }
    ::unlink(cpFilePath.c_str());
  }

  std::vector<copyPart> parts = ccp.todoParts();
  // The upload is not opened here; its handle is rebuilt from the id in the record, whether that
  // was loaded or just prepared.
  InitiateMultipartUploadResult imur{handle.BucketName, destObjectKey, ccp.CopyID};
  // Progress starts from the bytes the record counts as done, so a resumed copy does not report
  // from zero again.
  transferProgress progress{listener.get(), ccp.getCompletedBytes(), ccp.ObjStat.Size, true};
  copyEngine engine;
  base::Result<void> copied = runTransfer<copyPart, UploadPart>(
      engine, parts, routines,
      partCopier(buckets->dest, imur, srcBucketName, srcObjectKey, partOptions),
      [&](UploadPart part) {
        // The record is updated and written after each part, so an interruption costs only parts
        // not yet recorded. A failed write is ignored: the copy can still finish from the record
        // in memory.
        ccp.update(part);
        (void)ccp.dump(cpFilePath);
        // The length comes from ccp.Parts, not parts: with parts 1 and 2 already done, parts
        // begins at part 3 and a part number no longer matches its index.
        return ccp.Parts[part.PartNumber - 1].length();
      },
      progress);
  // No abort here, unlike copyFile: the upload and its record stay for the next call to resume.
  if (!copied) return copied;
  return ccp.complete(buckets->dest, ccp.CopyParts, cpFilePath, completeOptions);
}

}  // namespace

// Checks the part size before any request is sent, then picks the resumable copy when a checkpoint
// is enabled and has a path, else the plain one.
base::Result<void> Bucket::CopyFile(const std::string& srcBucketName,
                                    const std::string& srcObjectKey,
                                    const std::string& destObjectKey, std::int64_t partSize,
                                    const std::vector<Option>& options) const {
  if (partSize < minPartSize || partSize > maxPartSize) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "zib: part size invalid range (1024KB, 5GB]");
  }
  std::optional<cpConfig> cpConf = getCpConfig(options);
  int routines = getRoutines(options);
  if (cpConf && cpConf->IsEnable) {
    // The version id is passed along with both names, since the source key alone does not say
    // which version is being copied.
    std::string cpFilePath = getCopyCpFilePath(*cpConf, srcBucketName, srcObjectKey, BucketName,
                                               destObjectKey, getVersionId(options));
    // With no path there is nowhere to keep a record, so the call falls through to the plain copy
    // and does not fail.
    if (!cpFilePath.empty()) {
      return copyFileWithCp(*this, srcBucketName, srcObjectKey, destObjectKey, partSize, options,
                            cpFilePath, routines);
    }
  }
  return copyFile(*this, srcBucketName, srcObjectKey, destObjectKey, partSize, options, routines);
}

}  // namespace zib
