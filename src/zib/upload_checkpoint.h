// The checkpoint record of a resumable upload: the local file as it was
// when the upload began, its parts, and the multipart upload they go to.
// See checkpoint.h for the file and its digest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "zib/checkpoint.h"
#include "zib/option.h"
#include "zib/records.h"
#include "zib/utils.h"

namespace zib {

inline constexpr char uploadCpMagic[] = "FE8BB4EA-B593-4FAC-AD7A-2459A36E2E62";

struct cpStat {
  std::int64_t Size = 0;
  std::string LastModified;  // RFC 3339 in the local zone
  std::string MD5;           // always empty

  static const base::JsonFields<cpStat>& Fields();
};

struct cpPart {
  FileChunk Chunk;
  UploadPart Part;
  bool IsCompleted = false;
  // Of the part's bytes as they were sent; a resume reads them back against it.
  std::uint64_t CRC64 = 0;

  static const base::JsonFields<cpPart>& Fields();
};

struct uploadCheckpoint {
  std::string Magic;
  std::string MD5;
  std::string FilePath;
  cpStat FileStat;
  std::string ObjectKey;
  std::string UploadID;
  std::vector<cpPart> Parts;

  static const base::JsonFields<uploadCheckpoint>& Fields();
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
  // Fails, naming the file, when it no longer has the size and modification
  // time of FileStat (see checkFileUnchanged).
  base::Result<void> checkFileUnchanged(const std::string& filePath) const;
  std::vector<FileChunk> todoParts() const;
  std::int64_t getCompletedBytes() const;
  std::vector<UploadPart> allParts() const;
  // Marks the part done, sent with bytes of CRC-64 crc.
  void updatePart(const UploadPart& part, std::uint64_t crc);
  // Completes the upload and then removes the checkpoint file.
  base::Result<void> complete(const Bucket& bucket, std::vector<UploadPart> parts,
                              const std::string& cpFilePath,
                              const std::vector<Option>& options) const;

  // The compact text form, "MD5" included as it stands.
  base::Result<std::string> text() const;
  // The digest of the text form with "MD5" empty.
  base::Result<std::string> digest() const;
};

// The modification time of a file as the checkpoint writes it: RFC 3339 in
// the local zone, fractions of a second without trailing zeros.
std::string formatCpTime(base::SystemTime t);

}  // namespace zib
