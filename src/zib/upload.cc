// The resumable multipart upload of a local file.
#include <unistd.h>

#include <algorithm>

#include "zib/bucket.h"
#include "zib/checkpoint.h"
#include "zib/operation.h"
#include "zib/part_engine.h"

namespace zib {
namespace {

constexpr std::int64_t kMinPartSize = 100 * 1024;
constexpr std::int64_t kMaxPartSize = 5LL * 1024 * 1024 * 1024;

using uploadEngine = partEngine<FileChunk, UploadPart>;

void publish(ProgressListener* listener, ProgressEventType type, std::int64_t consumed,
             std::int64_t total) {
  publishProgress(listener, newProgressEvent(type, consumed, total, 0));
}

// Sends one chunk of the file as its part.
uploadEngine::Work partSender(const Bucket& bucket, const std::string& filePath,
                              const InitiateMultipartUploadResult& imur,
                              const std::vector<Option>& partOptions) {
  return [&](int, const FileChunk& chunk) {
    return bucket.UploadPartFromFile(imur, filePath, chunk.Offset, chunk.Size, chunk.Number,
                                     partOptions);
  };
}

std::int64_t getTotalBytes(const std::vector<FileChunk>& chunks) {
  std::int64_t total = 0;
  for (const FileChunk& chunk : chunks) total += chunk.Size;
  return total;
}

base::Result<void> uploadFile(const Bucket& bucket, const std::string& objectKey,
                              const std::string& filePath, std::int64_t partSize,
                              const std::vector<Option>& options, int routines) {
  std::shared_ptr<ProgressListener> listener = listenerOf(options);
  base::Result<std::vector<FileChunk>> chunks = SplitFileByPartSize(filePath, partSize);
  if (!chunks) return base::Fail(chunks.error());
  std::vector<Option> partOptions = ChoiceTransferPartOption(options);
  std::vector<Option> completeOptions = ChoiceCompletePartOption(options);
  std::vector<Option> abortOptions = ChoiceAbortPartOption(options);
  base::Result<InitiateMultipartUploadResult> imur =
      bucket.InitiateMultipartUpload(objectKey, options);
  if (!imur) return base::Fail(imur.error());

  std::int64_t totalBytes = getTotalBytes(*chunks);
  std::int64_t completedBytes = 0;
  std::vector<UploadPart> parts(chunks->size());
  publish(listener.get(), TransferStartedEvent, 0, totalBytes);
  uploadEngine engine;
  base::Result<void> sent = engine.run(
      *chunks, routines, partSender(bucket, filePath, *imur, partOptions), [&](UploadPart part) {
        completedBytes += (*chunks)[part.PartNumber - 1].Size;
        parts[part.PartNumber - 1] = std::move(part);
        publish(listener.get(), TransferDataEvent, completedBytes, totalBytes);
      });
  if (!sent) {
    publish(listener.get(), TransferFailedEvent, completedBytes, totalBytes);
    (void)bucket.AbortMultipartUpload(*imur, abortOptions);
    return sent;
  }
  publish(listener.get(), TransferCompletedEvent, completedBytes, totalBytes);
  base::Result<CompleteMultipartUploadResult> done =
      bucket.CompleteMultipartUpload(*imur, parts, completeOptions);
  if (!done) {
    (void)bucket.AbortMultipartUpload(*imur, abortOptions);
    return base::Fail(done.error());
  }
  return {};
}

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
    ucp = {};
  }
  base::Result<bool> valid = ucp.isValid(filePath, objectKey, partSize);
  if (!valid || !*valid) {
    if (base::Result<void> prepared = ucp.prepare(objectKey, filePath, partSize, bucket, options);
        !prepared) {
      return prepared;
    }
    ::unlink(cpFilePath.c_str());
  }

  std::vector<FileChunk> chunks = ucp.todoParts();
  InitiateMultipartUploadResult imur{bucket.BucketName, objectKey, ucp.UploadID};
  std::int64_t completedBytes = ucp.getCompletedBytes();
  std::int64_t totalBytes = ucp.FileStat.Size;
  publish(listener.get(), TransferStartedEvent, completedBytes, totalBytes);
  uploadEngine engine;
  base::Result<void> sent = engine.run(
      chunks, routines, partSender(bucket, filePath, imur, partOptions), [&](UploadPart part) {
        ucp.updatePart(part);
        (void)ucp.dump(cpFilePath);
        completedBytes += ucp.Parts[part.PartNumber - 1].Chunk.Size;
        publish(listener.get(), TransferDataEvent, completedBytes, totalBytes);
      });
  if (!sent) {
    publish(listener.get(), TransferFailedEvent, completedBytes, totalBytes);
    return sent;
  }
  publish(listener.get(), TransferCompletedEvent, completedBytes, totalBytes);
  return ucp.complete(bucket, ucp.allParts(), cpFilePath, completeOptions);
}

}  // namespace

base::Result<void> Bucket::UploadFile(const std::string& objectKey, const std::string& filePath,
                                      std::int64_t partSize,
                                      const std::vector<Option>& options) const {
  if (partSize < kMinPartSize || partSize > kMaxPartSize) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "zib: part size invalid range (100KB, 5GB]");
  }
  std::optional<cpConfig> cpConf = getCpConfig(options);
  int routines = getRoutines(options);
  if (cpConf && cpConf->IsEnable) {
    std::string cpFilePath = getUploadCpFilePath(*cpConf, filePath, BucketName, objectKey);
    if (!cpFilePath.empty()) {
      return uploadFileWithCp(*this, objectKey, filePath, partSize, options, cpFilePath, routines);
    }
  }
  return uploadFile(*this, objectKey, filePath, partSize, options, routines);
}

}  // namespace zib
