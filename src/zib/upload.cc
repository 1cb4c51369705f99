// The resumable multipart upload of a local file.
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <span>

#include "base/file_source.h"
#include "zib/bucket.h"
#include "zib/checkpoint.h"
#include "zib/crc.h"
#include "zib/error.h"
#include "zib/operation.h"
#include "zib/part_engine.h"
#include "zib/upload_checkpoint.h"

namespace zib {
namespace {

// A part sent and, where asked for, the CRC-64 of the bytes that went.
struct sentPart {
  UploadPart part;
  // Stays the sum of no bytes when the sender was not asked for a CRC; uploadFile never reads it.
  std::uint64_t crc = 0;
};

using uploadEngine = partEngine<FileChunk, sentPart>;

// Sends one chunk of the file as its part.
uploadEngine::Work partSender(const Bucket& bucket, const std::string& filePath,
                              const InitiateMultipartUploadResult& imur,
                              const std::vector<Option>& partOptions, bool withCRC) {
  // The references captured here belong to the caller, so the upload handle and the options must
  // outlive the engine's run. withCRC is copied because it is this function's own parameter and is
  // gone once the lambda is returned.
  return [&, withCRC](int, const FileChunk& chunk) -> base::Result<sentPart> {
    // Each part opens its own source at the chunk's offset, so parts sent at the same time share
    // no read position.
    base::Result<std::unique_ptr<base::FileSource>> file =
        base::FileSource::Open(filePath, chunk.Offset);
    if (!file) return base::Fail(file.error());
    digest crc = NewCRC(0);
    // The tee feeds crc while the request body is read, which saves a second pass over the file.
    // Without withCRC the file is handed over directly and the tee stays unread.
    teeReader counted(**file, &crc, chunk.Size, nullptr, nullptr);
    base::Result<UploadPartResult> sent = bucket.DoUploadPart(
        {&imur, withCRC ? static_cast<base::ByteSource*>(&counted) : file->get(), chunk.Size,
         chunk.Number},
        partOptions);
    if (!sent) return base::Fail(sent.error());
    return sentPart{sent->Part, crc.Sum64()};
  };
}

// An error that carries no service detail, such as a failed local read, gives false here.
bool isNoSuchUpload(const base::Error& err) {
  const auto* service = err.detail<ServiceError>();
  return service != nullptr && service->Code == "NoSuchUpload";
}

std::int64_t getTotalBytes(const std::vector<FileChunk>& chunks) {
  std::int64_t total = 0;
  for (const FileChunk& chunk : chunks) total += chunk.Size;
  return total;
}

// Uploads without a checkpoint: nothing is left to resume, so each failure after the upload is
// initiated aborts it before the error is returned.
base::Result<void> uploadFile(const Bucket& bucket, const std::string& objectKey,
                              const std::string& filePath, std::int64_t partSize,
                              const std::vector<Option>& options, int routines) {
  std::shared_ptr<ProgressListener> listener = listenerOf(options);
  // Taken before the split: a change after it shows before the completion.
  base::Result<fileStatus> atStart = statFile(filePath);
  if (!atStart) return base::Fail(atStart.error());
  // Splitting comes before the initiation, so a failure here leaves no upload at the service to
  // abort.
  base::Result<std::vector<FileChunk>> chunks = SplitFileByPartSize(filePath, partSize);
  if (!chunks) return base::Fail(chunks.error());
  std::vector<Option> partOptions = ChoiceTransferPartOption(options);
  std::vector<Option> completeOptions = ChoiceCompletePartOption(options);
  std::vector<Option> abortOptions = ChoiceAbortPartOption(options);
  base::Result<InitiateMultipartUploadResult> imur =
      bucket.InitiateMultipartUpload(objectKey, options);
  if (!imur) return base::Fail(imur.error());

  // Sized up front because parts may finish in any order; each one is stored in the slot of its
  // number.
  std::vector<UploadPart> parts(chunks->size());
  transferProgress progress{listener.get(), 0, getTotalBytes(*chunks), false};
  uploadEngine engine;
  base::Result<void> sent = runTransfer<FileChunk, sentPart>(
      engine, *chunks, routines, partSender(bucket, filePath, *imur, partOptions, false),
      [&](sentPart part) {
        // Part numbers start at 1: part 3 belongs to index 2 in both chunks and parts. The length
        // comes from the chunk, as the sent part holds only number and ETag.
        std::int64_t length = (*chunks)[part.part.PartNumber - 1].Size;
        parts[part.part.PartNumber - 1] = std::move(part.part);
        return length;
      },
      progress);
  // Checked only after all parts went out and before completion, so a file changed during the
  // transfer does not become an object of mixed content.
  if (sent) sent = checkFileUnchanged(filePath, *atStart);
  if (!sent) {
    (void)bucket.AbortMultipartUpload(*imur, abortOptions);
    return sent;
  }
  base::Result<CompleteMultipartUploadResult> done =
      bucket.CompleteMultipartUpload(*imur, parts, completeOptions);
  if (!done) {
    (void)bucket.AbortMultipartUpload(*imur, abortOptions);
    return base::Fail(done.error());
  }
  return {};
}

// Whether the file still holds, in every part the checkpoint marks done, the
// bytes that were sent: its size and modification time are no proof, as a
// copy or an archive tool keeps them for other bytes. The parts are read back
// by the upload's workers, with progress to the listener.
bool donePartsUnchanged(const uploadCheckpoint& ucp, const std::string& filePath, int routines,
                        ProgressListener* listener) {
  // Only completed parts have sent bytes to compare; the others will be read afresh when they are
  // sent.
  std::vector<cpPart> done;
  for (const cpPart& part : ucp.Parts) {
    if (part.IsCompleted) done.push_back(part);
  }
  return readBackParts<cpPart>(
      done, routines,
      [&](const cpPart& part) -> base::Result<std::int64_t> {
        base::Result<std::unique_ptr<base::FileSource>> file =
            base::FileSource::Open(filePath, part.Chunk.Offset, part.Chunk.Size);
        if (!file) return base::Fail(file.error());
        // The sum is taken over the chunk's recorded size and compared with the one stored when
        // the part was sent.
        base::Result<std::uint64_t> crc =
            CRC64OfNext([&](std::span<char> buffer) { return (*file)->Read(buffer); },
                        part.Chunk.Size, filePath);
        if (!crc) return base::Fail(crc.error());
        if (*crc != part.CRC64) return base::Fail(base::ErrorKind::kIo, "zib: a part changed");
        return part.Chunk.Size;
      },
      listener, ucp.FileStat.Size);
}

// Resumes from the checkpoint at cpFilePath when it still fits, else starts a new upload. Unlike
// uploadFile, it keeps the upload and its checkpoint after a failed transfer, so that a later call
// can go on from there.
base::Result<void> uploadFileWithCp(const Bucket& bucket, const std::string& objectKey,
                                    const std::string& filePath, std::int64_t partSize,
                                    const std::vector<Option>& options,
                                    const std::string& cpFilePath, int routines) {
  std::shared_ptr<ProgressListener> listener = listenerOf(options);
  std::vector<Option> partOptions = ChoiceTransferPartOption(options);
  std::vector<Option> completeOptions = ChoiceCompletePartOption(options);

  uploadCheckpoint ucp;
  if (!ucp.load(cpFilePath)) {
    ::unlink(cpFilePath.c_str());
    // Clears whatever the failed load may have filled in before the validity check looks at it.
    ucp = {};
  }
  // An error from this check is not returned; it just means a fresh start. The costly read-back of
  // finished parts runs only when the check passes.
  base::Result<bool> valid = ucp.isValid(filePath, objectKey, partSize);
  const bool resumed =
      valid && *valid && donePartsUnchanged(ucp, filePath, routines, listener.get());
  if (!resumed) {
    if (base::Result<void> prepared = ucp.prepare(objectKey, filePath, partSize, bucket, options);
        !prepared) {
      // Returned before the unlink below, so a failed preparation leaves a checkpoint file that
      // did load where it is.
      return prepared;
    }
    ::unlink(cpFilePath.c_str());
  }

  std::vector<FileChunk> chunks = ucp.todoParts();
  // The handle is rebuilt from the checkpoint's upload id, which serves a resumed upload and a
  // newly prepared one alike.
  InitiateMultipartUploadResult imur{bucket.BucketName, objectKey, ucp.UploadID};
  // Progress starts at the bytes already done: with 100 of 250 bytes completed earlier, it begins
  // at 100, not 0.
  transferProgress progress{listener.get(), ucp.getCompletedBytes(), ucp.FileStat.Size, false};
  uploadEngine engine;
  base::Result<void> sent = runTransfer<FileChunk, sentPart>(
      engine, chunks, routines, partSender(bucket, filePath, imur, partOptions, true),
      [&](sentPart part) {
        // Recording and dumping after each part means an interruption loses only parts not yet
        // recorded. A failed dump is ignored, since it harms resuming but not this upload.
        ucp.updatePart(part.part, part.crc);
        (void)ucp.dump(cpFilePath);
        // Looked up in ucp.Parts because chunks holds what is left to send: with parts 1 and 2
        // done, part 3 is the first chunk but ucp.Parts[2].
        return ucp.Parts[part.part.PartNumber - 1].Chunk.Size;
      },
      progress);
  if (sent) {
    if (base::Result<void> same = ucp.checkFileUnchanged(filePath); !same) {
      // Parts of two versions of the file never make the object: neither the
      // upload nor its checkpoint is of use again.
      (void)bucket.AbortMultipartUpload(imur, ChoiceAbortPartOption(options));
      ::unlink(cpFilePath.c_str());
      return same;
    }
  }
  // A failed transfer passes its own error on, and completion is not attempted.
  base::Result<void> done =
      sent ? ucp.complete(bucket, ucp.allParts(), cpFilePath, completeOptions) : sent;
  // An upload aborted at the service cannot be resumed: without its checkpoint the
  // file starts afresh, once (the next call finds no checkpoint to resume).
  if (!done && resumed && isNoSuchUpload(done.error()) && ::unlink(cpFilePath.c_str()) == 0) {
    // Reached only if the unlink succeeded; with the old checkpoint still there, the call would
    // resume the same missing upload again.
    return uploadFileWithCp(bucket, objectKey, filePath, partSize, options, cpFilePath, routines);
  }
  return done;
}

}  // namespace

// Checks the part size, then picks the resumable or the plain upload from the options.
base::Result<void> Bucket::UploadFile(const std::string& objectKey, const std::string& filePath,
                                      std::int64_t partSize,
                                      const std::vector<Option>& options) const {
  // Both limits themselves are accepted, and a refusal comes before any file or service access.
  if (partSize < minPartSize || partSize > maxPartSize) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "zib: part size invalid range (100KB, 5GB]");
  }
  std::optional<cpConfig> cpConf = getCpConfig(options);
  int routines = getRoutines(options);
  if (cpConf && cpConf->IsEnable) {
    std::string cpFilePath = getUploadCpFilePath(*cpConf, filePath, BucketName, objectKey);
    // An empty path means there is nowhere to keep a checkpoint, so the plain upload below is used
    // even though checkpoints are enabled.
    if (!cpFilePath.empty()) {
      return uploadFileWithCp(*this, objectKey, filePath, partSize, options, cpFilePath, routines);
    }
  }
  return uploadFile(*this, objectKey, filePath, partSize, options, routines);
}

}  // namespace zib
