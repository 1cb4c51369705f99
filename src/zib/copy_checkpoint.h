// The checkpoint record of a resumable copy between objects: the source as
// it was when the copy began, its parts, and the multipart upload they go to.
// See checkpoint.h for the file and its digest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "zib/checkpoint.h"
#include "zib/option.h"
#include "zib/records.h"

namespace zib {

inline constexpr char copyCpMagic[] = "84F1F18C-FF1D-403B-A1D8-9DEB5F65910A";

struct copyPart {
  int Number = 0;
  std::int64_t Start = 0;
  std::int64_t End = 0;  // inclusive

  std::int64_t length() const { return End - Start + 1; }
  static const base::JsonFields<copyPart>& Fields();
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

  static const base::JsonFields<copyCheckpoint>& Fields();
  base::Result<void> load(const std::string& filePath);
  base::Result<void> dump(const std::string& filePath);
  // The source object unchanged (size, time, ETag), which the parts tile.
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

// Parts of partSize bytes over the whole source, numbered from 1.
std::vector<copyPart> getCopyParts(std::int64_t objectSize, std::int64_t partSize);

}  // namespace zib
