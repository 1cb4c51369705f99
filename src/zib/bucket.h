// A bucket handle: a copy of the Client together with a bucket name, and the
// operations on the bucket's objects and multipart uploads, each one request.
// Its operations send through the client's Conn, so every handle shares the
// client's Config and connections. A Bucket never changes once made and may
// be used from any number of threads; the part operations are called by
// several workers at once with one InitiateMultipartUploadResult.
//
// A reply of the wrong kind is an error: a result document that does not
// parse fails naming the operation, and no result is returned with an error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zib/client.h"
#include "zib/crc.h"
#include "zib/option.h"
#include "zib/records.h"
#include "zib/response.h"

namespace zib {

// The bucket-name rule every request that names a bucket applies first:
// 3 to 63 bytes of lower-case letters, digits and "-", not starting or
// ending with "-".
base::Result<void> CheckBucketName(std::string_view bucketName);

// A download as it arrives: reading Response reads the body through the
// CRC-64 digest (when one applies) and the progress listener.
struct GetObjectResult {
  zib::Response Response;
  // Fed by the body as it is read; absent when no check applies (CRC off,
  // or a ranged read).
  std::shared_ptr<digest> ClientCRC;
  std::uint64_t ServerCRC = 0;
};

class Bucket {
 public:
  zib::Client Client;
  std::string BucketName;

  // Objects. Statuses other than the pipeline's checks are named where an
  // operation checks its own.

  // PUT; "Content-Type" guessed from the key unless an option sets it; 200.
  base::Result<void> PutObject(const std::string& objectKey, base::ByteSource& reader,
                               const std::vector<Option>& options = {}) const;
  // The type is guessed from the file path, else the key. A file that
  // changes while it is read is cut short (a fileBody): nothing is stored.
  base::Result<void> PutObjectFromFile(const std::string& objectKey, const std::string& filePath,
                                       const std::vector<Option>& options = {}) const;
  // The response also beside a CRC mismatch or a status other than 200.
  DoResult DoPutObject(const PutObjectRequest& request,
                       const std::vector<Option>& options = {}) const;
  // The body as it arrives; the caller reads and closes it.
  base::Result<zib::Response> GetObject(const std::string& objectKey,
                                        const std::vector<Option>& options = {}) const;
  base::Result<GetObjectResult> DoGetObject(const GetObjectRequest& request,
                                            const std::vector<Option>& options = {}) const;
  // Writes the temporary file that tempFilePath names beside filePath (a
  // tempFile) and renames it to filePath once the CRC-64 matches; on every
  // failure filePath stays as it was and a temporary file this call made is
  // removed. A filePath that tempFile::checkDestination refuses, or whose
  // name its folder cannot hold, fails before anything is sent. With
  // a KnownObject option the reply must bring that object's bytes, or its
  // range's window of them, CRC-64 or none.
  base::Result<void> GetObjectToFile(const std::string& objectKey, const std::string& filePath,
                                     const std::vector<Option>& options = {}) const;
  // Server-side copy within this bucket; a "versionId" option names the
  // source's version.
  base::Result<CopyObjectResult> CopyObject(const std::string& srcObjectKey,
                                            const std::string& destObjectKey,
                                            const std::vector<Option>& options = {}) const;
  // Copy from this bucket to destBucketName (whose name is not checked).
  base::Result<CopyObjectResult> CopyObjectTo(const std::string& destBucketName,
                                              const std::string& destObjectKey,
                                              const std::string& srcObjectKey,
                                              const std::vector<Option>& options = {}) const;
  // 204.
  base::Result<void> DeleteObject(const std::string& objectKey,
                                  const std::vector<Option>& options = {}) const;
  // The keys the reply lists: those deleted, or in quiet mode
  // (DeleteObjectsQuiet) those not deleted. An empty key list is sent too.
  base::Result<DeleteObjectsResult> DeleteObjects(const std::vector<std::string>& objectKeys,
                                                  const std::vector<Option>& options = {}) const;
  // False without error when the service answers 404.
  base::Result<bool> IsObjectExist(const std::string& objectKey,
                                   const std::vector<Option>& options = {}) const;
  // Names, prefixes and markers come back decoded, in the service's order.
  base::Result<ListObjectsResult> ListObjects(const std::vector<Option>& options = {}) const;
  // HEAD: every reply header.
  base::Result<Header> GetObjectDetailedMeta(const std::string& objectKey,
                                             const std::vector<Option>& options = {}) const;
  // HEAD with "objectMeta": the short metadata.
  base::Result<Header> GetObjectMeta(const std::string& objectKey,
                                     const std::vector<Option>& options = {}) const;
  // 200.
  base::Result<void> SetObjectACL(const std::string& objectKey, const ACLType& objectACL,
                                  const std::vector<Option>& options = {}) const;
  base::Result<GetObjectACLResult> GetObjectACL(const std::string& objectKey,
                                                const std::vector<Option>& options = {}) const;
  // 200.
  base::Result<void> PutSymlink(const std::string& symObjectKey, const std::string& targetObjectKey,
                                const std::vector<Option>& options = {}) const;
  // The reply headers with "X-Zib-Symlink-Target" decoded.
  base::Result<Header> GetSymlink(const std::string& objectKey,
                                  const std::vector<Option>& options = {}) const;
  // 200 or 202.
  base::Result<void> RestoreObject(const std::string& objectKey,
                                   const std::vector<Option>& options = {}) const;
  // A pre-signed URL valid for expiredInSec seconds from now; sends nothing.
  base::Result<std::string> SignURL(const std::string& objectKey, const std::string& method,
                                    std::int64_t expiredInSec,
                                    const std::vector<Option>& options = {}) const;

  // Multipart uploads.

  base::Result<InitiateMultipartUploadResult> InitiateMultipartUpload(
      const std::string& objectKey, const std::vector<Option>& options = {}) const;
  // partSize bytes of the file from startPosition.
  base::Result<UploadPart> UploadPartFromFile(const InitiateMultipartUploadResult& imur,
                                              const std::string& filePath,
                                              std::int64_t startPosition, std::int64_t partSize,
                                              int partNumber,
                                              const std::vector<Option>& options = {}) const;
  // At most PartSize bytes of the request's reader, declared as PartSize.
  base::Result<UploadPartResult> DoUploadPart(const UploadPartRequest& request,
                                              const std::vector<Option>& options = {}) const;
  // The bytes startPosition..startPosition+partSize-1 of the source object.
  base::Result<UploadPart> UploadPartCopy(const InitiateMultipartUploadResult& imur,
                                          const std::string& srcBucketName,
                                          const std::string& srcObjectKey,
                                          std::int64_t startPosition, std::int64_t partSize,
                                          int partNumber,
                                          const std::vector<Option>& options = {}) const;
  // Sorts parts by number in place, then sends them in that order.
  base::Result<CompleteMultipartUploadResult> CompleteMultipartUpload(
      const InitiateMultipartUploadResult& imur, std::vector<UploadPart>& parts,
      const std::vector<Option>& options = {}) const;
  // 204.
  base::Result<void> AbortMultipartUpload(const InitiateMultipartUploadResult& imur,
                                          const std::vector<Option>& options = {}) const;
  // Keys and prefixes decoded; page with KeyMarker and UploadIDMarker.
  base::Result<ListMultipartUploadResult> ListMultipartUploads(
      const std::vector<Option>& options = {}) const;
  // Resumable transfers.

  // Uploads the file in parts of partSize bytes (100 KiB to 5 GiB) sent by
  // "x-routine-num" workers (1 to 100); with "x-cp-config" enabled, the parts
  // done are kept in a checkpoint file and a later call sends only the rest
  // under the same upload id. Without a checkpoint a failure aborts the
  // upload. A file whose size or modification time moved by the time all
  // parts are in is no object: the upload is aborted and its checkpoint
  // removed. Progress: started, one data event per part, completed or failed.
  base::Result<void> UploadFile(const std::string& objectKey, const std::string& filePath,
                                std::int64_t partSize,
                                const std::vector<Option>& options = {}) const;

  // Downloads the object, or the "Range" option's window of it, in ranged
  // parts of partSize bytes (at least 1) into the temporary file that
  // tempFilePath names beside filePath (a tempFile), checks the CRC-64 of
  // the whole object when it can and renames the file to filePath; with
  // "x-cp-config" a later call writes only the parts not yet done. A
  // filePath that tempFile::checkDestination refuses, or whose name its
  // folder cannot hold, fails before anything is sent.
  base::Result<void> DownloadFile(const std::string& objectKey, const std::string& filePath,
                                  std::int64_t partSize,
                                  const std::vector<Option>& options = {}) const;
  // Copies srcBucketName/srcObjectKey into destObjectKey of this bucket,
  // server-side, in parts of partSize bytes (100 KiB to 5 GiB); resumable
  // as UploadFile is.
  base::Result<void> CopyFile(const std::string& srcBucketName, const std::string& srcObjectKey,
                              const std::string& destObjectKey, std::int64_t partSize,
                              const std::vector<Option>& options = {}) const;

  // The parts uploaded so far; page with "part-number-marker" (addParam).
  base::Result<ListUploadedPartsResult> ListUploadedParts(
      const InitiateMultipartUploadResult& imur, const std::vector<Option>& options = {}) const;

  // One request on the bucket or one of its objects, with the header options
  // applied; "x-response-header" receives the reply's headers whenever a
  // reply came back.
  DoResult Do(const std::string& method, const std::string& objectName, const ParamMap& params,
              const std::vector<Option>& options, base::ByteSource* data,
              ProgressListener* listener) const;
};

}  // namespace zib
