// Checkpoint files of the resumable transfers: where they live, their
// compact JSON text with an MD5 digest of its own, and the upload's record.
// A checkpoint is written to a temporary file beside it (mode 0600) and
// renamed into place, so a crash never leaves half a checkpoint; one that
// does not read, or does not match the transfer, makes a fresh start.
//
// A record and its file belong to the thread that coordinates the transfer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "zib/option.h"
#include "zib/records.h"
#include "zib/temp_file.h"
#include "zib/utils.h"

namespace zib {

class Bucket;

inline constexpr char uploadCpMagic[] = "FE8BB4EA-B593-4FAC-AD7A-2459A36E2E62";
inline constexpr char downloadCpMagic[] = "92611BED-89E2-46B6-89E5-72F273D4B0A3";
inline constexpr char copyCpMagic[] = "84F1F18C-FF1D-403B-A1D8-9DEB5F65910A";

// The part sizes that a multipart upload and copy accept.
inline constexpr std::int64_t minPartSize = 100 * 1024;
inline constexpr std::int64_t maxPartSize = std::int64_t{5} << 30;

// The worker count of "x-routine-num": 1 when absent, within 1 to 100.
int getRoutines(const std::vector<Option>& options);
// The "x-cp-config" of the options, when one is set.
std::optional<cpConfig> getCpConfig(const std::vector<Option>& options);
// "<md5 of src>-<md5 of dest>.cp", with "-<md5 of versionId>" before ".cp"
// when versionId is not empty; lower-case hexadecimal.
std::string getCpFileName(const std::string& src, const std::string& dest,
                          const std::string& versionId);
// FilePath when set; else, when DirPath is set, the file in DirPath named by
// the absolute local path and "zib://bucket/object"; else "".
std::string getUploadCpFilePath(const cpConfig& cpConf, const std::string& srcFile,
                                const std::string& destBucket, const std::string& destObject);

// "zib://bucket/object" beside the absolute destination path.
std::string getDownloadCpFilePath(const cpConfig& cpConf, const std::string& srcBucket,
                                  const std::string& srcObject, const std::string& versionId,
                                  const std::string& destFile);
std::string getCopyCpFilePath(const cpConfig& cpConf, const std::string& srcBucket,
                              const std::string& srcObject, const std::string& destBucket,
                              const std::string& destObject, const std::string& versionId);
// The text of the "versionId" option, "" when absent.
std::string getVersionId(const std::vector<Option>& options);

// Writes text to path through a temporary file in the same directory, made
// with mode 0600 and renamed over path.
base::Result<void> writeCheckpointFile(const std::string& path, const std::string& text);
// Reads path as a JSON object.
base::Result<base::Json> readCheckpointFile(const std::string& path);

struct cpStat {
  std::int64_t Size = 0;
  std::string LastModified;  // RFC 3339 in the local zone
  std::string MD5;           // always empty
};

struct cpPart {
  FileChunk Chunk;
  UploadPart Part;
  bool IsCompleted = false;
};

struct uploadCheckpoint {
  std::string Magic;
  std::string MD5;
  std::string FilePath;
  cpStat FileStat;
  std::string ObjectKey;
  std::string UploadID;
  std::vector<cpPart> Parts;

  base::Result<void> load(const std::string& filePath);
  base::Result<void> dump(const std::string& filePath);
  // Valid for this file (same path, size and modification time), this key
  // and the layout that partSize gives the file, with its digest intact.
  base::Result<bool> isValid(const std::string& filePath, const std::string& objectKey,
                             std::int64_t partSize) const;
  // A new record: the file's status, its parts, and a new multipart upload.
  base::Result<void> prepare(const std::string& objectKey, const std::string& filePath,
                             std::int64_t partSize, const Bucket& bucket,
                             const std::vector<Option>& options);
  std::vector<FileChunk> todoParts() const;
  std::int64_t getCompletedBytes() const;
  std::vector<UploadPart> allParts() const;
  void updatePart(const UploadPart& part);
  // Completes the upload and then removes the checkpoint file.
  base::Result<void> complete(const Bucket& bucket, std::vector<UploadPart> parts,
                              const std::string& cpFilePath,
                              const std::vector<Option>& options) const;

  // The compact text form, "MD5" included as it stands.
  base::Result<std::string> text() const;
  // The digest of the text form with "MD5" empty.
  base::Result<std::string> digest() const;
};

// An object as its header reply describes it.
struct objectStat {
  std::int64_t Size = 0;
  std::string LastModified;  // "Last-Modified" as received
  std::string Etag;          // "ETag" as received
};

// One range of a download; the part lies at Start - Offset of the file.
struct downloadPart {
  std::int64_t Index = 0;
  std::int64_t Start = 0;
  std::int64_t End = 0;  // inclusive
  std::int64_t Offset = 0;
  std::uint64_t CRC64 = 0;

  std::int64_t length() const { return End - Start + 1; }
};

struct downloadCheckpoint {
  std::string Magic;
  std::string MD5;
  std::string FilePath;
  std::string Object;
  objectStat ObjStat;
  std::vector<downloadPart> Parts;
  std::vector<bool> PartStat;
  std::int64_t Start = 0;
  std::int64_t End = 0;  // one past the last byte
  std::uint64_t CRC = 0;
  bool enableCRC = false;  // not written

  base::Result<void> load(const std::string& filePath);
  base::Result<void> dump(const std::string& filePath);
  // The object unchanged (size, time, ETag) and the window of this call's
  // range, or of the whole object without one.
  base::Result<bool> isValid(const Header& meta, const std::optional<unpackedRange>& uRange) const;
  base::Result<void> prepare(const Header& meta, const Bucket& bucket, const std::string& objectKey,
                             const std::string& filePath, std::int64_t partSize,
                             const std::optional<unpackedRange>& uRange);
  std::vector<downloadPart> todoParts() const;
  std::int64_t getCompletedBytes() const;
  // Removes the checkpoint file, then renames the temporary file to FilePath.
  base::Result<void> complete(const std::string& cpFilePath, tempFile& temp) const;
  base::Result<std::string> text() const;
  base::Result<std::string> digest() const;
};

struct copyPart {
  int Number = 0;
  std::int64_t Start = 0;
  std::int64_t End = 0;  // inclusive

  std::int64_t length() const { return End - Start + 1; }
};

struct copyCheckpoint {
  std::string Magic;
  std::string MD5;
  std::string SrcBucketName;
  std::string SrcObjectKey;
  std::string DestBucketName;
  std::string DestObjectKey;
  std::string CopyID;
  objectStat ObjStat;
  std::vector<copyPart> Parts;
  std::vector<UploadPart> CopyParts;
  std::vector<bool> PartStat;

  base::Result<void> load(const std::string& filePath);
  base::Result<void> dump(const std::string& filePath);
  // The source object unchanged (size, time, ETag).
  base::Result<bool> isValid(const Header& meta) const;
  base::Result<void> prepare(const Header& meta, const Bucket& srcBucket,
                             const std::string& srcObjectKey, const Bucket& destBucket,
                             const std::string& destObjectKey, std::int64_t partSize,
                             const std::vector<Option>& options);
  std::vector<copyPart> todoParts() const;
  std::int64_t getCompletedBytes() const;
  void update(const UploadPart& part);
  base::Result<void> complete(const Bucket& bucket, std::vector<UploadPart> parts,
                              const std::string& cpFilePath,
                              const std::vector<Option>& options) const;
  base::Result<std::string> text() const;
  base::Result<std::string> digest() const;
};

// The parts of the window that adjustRange gives, cut at the object's end,
// partSize bytes each.
std::vector<downloadPart> getDownloadParts(std::int64_t objectSize, std::int64_t partSize,
                                           const std::optional<unpackedRange>& uRange);
// Parts of partSize bytes over the whole source, numbered from 1.
std::vector<copyPart> getCopyParts(std::int64_t objectSize, std::int64_t partSize);
// The CRC-64 of the parts' bytes one after another.
std::uint64_t combineCRCInParts(const std::vector<downloadPart>& parts);

// The modification time of a file as the checkpoint writes it: RFC 3339 in
// the local zone, fractions of a second without trailing zeros.
std::string formatCpTime(base::SystemTime t);

}  // namespace zib
