// The checkpoint record of a resumable download: the object as it was when
// the download began, the window of its range, its parts and which are done.
// See checkpoint.h for the file and its digest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "zib/checkpoint.h"
#include "zib/records.h"
#include "zib/temp_file.h"
#include "zib/utils.h"

namespace zib {

inline constexpr char downloadCpMagic[] = "92611BED-89E2-46B6-89E5-72F273D4B0A3";

// One range of a download; the part lies at Start - Offset of the file.
struct downloadPart {
  std::int64_t Index = 0;
  std::int64_t Start = 0;
  std::int64_t End = 0;  // inclusive
  std::int64_t Offset = 0;
  std::uint64_t CRC64 = 0;

  std::int64_t length() const { return End - Start + 1; }
  static const base::JsonFields<downloadPart>& Fields();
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
  // The temporary file's name beside FilePath when it is not the usual one
  // (tempFilePath), which another's file held; written only then.
  std::string TempFile;
  bool enableCRC = false;  // not written

  static const base::JsonFields<downloadCheckpoint>& Fields();

  base::Result<void> load(const std::string& filePath);
  base::Result<void> dump(const std::string& filePath);
  // The object unchanged (size, time, ETag) and the window of this call's
  // range, or of the whole object without one, which the parts tile within
  // the object's size.
  base::Result<bool> isValid(const Header& meta, const std::optional<unpackedRange>& uRange) const;
  // The temporary file that this record's download to filePath wrote into,
  // when the record is one a download to filePath wrote.
  std::optional<std::string> tempPath(const std::string& filePath) const;
  base::Result<void> prepare(const Header& meta, const Bucket& bucket, const std::string& objectKey,
                             const std::string& filePath, std::int64_t partSize,
                             const std::optional<unpackedRange>& uRange);
  std::vector<downloadPart> todoParts() const;
  std::int64_t getCompletedBytes() const;
  // Removes the checkpoint file, then renames the temporary file to FilePath;
  // when that fails, the file goes too: nothing names it any more.
  base::Result<void> complete(const std::string& cpFilePath, tempFile& temp) const;
  base::Result<std::string> text() const;
  base::Result<std::string> digest() const;

 private:
  // Its magic and digest its own, its lists one entry for each part.
  bool written() const;
};

// The parts of the window that adjustRange gives, cut at the object's end,
// partSize bytes each.
std::vector<downloadPart> getDownloadParts(std::int64_t objectSize, std::int64_t partSize,
                                           const std::optional<unpackedRange>& uRange);
// The CRC-64 of the parts' bytes one after another.
std::uint64_t combineCRCInParts(const std::vector<downloadPart>& parts);
// After a download to filePath that succeeded in one request (download.cc):
// removes the checkpoint at cpFilePath that one in parts left, its copies,
// and the temporary file it names while that holds the parts it marks done.
void removeDownloadCheckpoint(const std::string& cpFilePath, const std::string& filePath);

}  // namespace zib
