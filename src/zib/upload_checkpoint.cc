#include "zib/upload_checkpoint.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "zib/bucket.h"
#include "zib/xml.h"

namespace zib {

// The instant is shifted by the zone offset and then split as if it were UTC, which yields local
// calendar fields. The offset appended at the end makes the text name the original instant again.
std::string formatCpTime(base::SystemTime t) {
  base::Zone zone = base::CurrentClock().LocalZone(t);
  auto local = std::chrono::floor<std::chrono::nanoseconds>(t) + zone.offset;
  // floor, not a cast toward zero, keeps the time of day from going negative before 1970: one
  // second before the epoch is day -1 at 23:59:59.
  auto days = std::chrono::floor<std::chrono::days>(local);
  std::chrono::year_month_day date(days);
  std::chrono::hh_mm_ss clock(std::chrono::floor<std::chrono::seconds>(local - days));
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  std::string out = text;
  auto nanos = (local - std::chrono::floor<std::chrono::seconds>(local)).count();
  if (nanos != 0) {
    // A quarter of a second prints as ".250000000" and is trimmed to ".25". The trimming stops
    // before the dot because nanos is not zero, so some digit differs from '0'.
    std::snprintf(text, sizeof text, ".%09lld", static_cast<long long>(nanos));
    std::string fraction = text;
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  auto minutes = std::chrono::duration_cast<std::chrono::minutes>(zone.offset).count();
  if (minutes == 0) return out + "Z";
  // The sign is written once, from the whole offset, and the two fields take absolute values: -210
  // minutes gives "-03:30".
  std::snprintf(text, sizeof text, "%c%02lld:%02lld", minutes < 0 ? '-' : '+',
                static_cast<long long>(std::abs(minutes) / 60),
                static_cast<long long>(std::abs(minutes) % 60));
  return out + text;
}

const base::JsonFields<cpStat>& cpStat::Fields() {
  // Built on the first call and shared afterwards. The quoted names are the keys of the stored
  // text, so renaming one changes the format of checkpoint files already on disk.
  static const base::JsonFields<cpStat> table(
      "cpStat", {base::JsonMember("Size", &cpStat::Size),
                 base::JsonMember("LastModified", &cpStat::LastModified),
                 base::JsonMember("MD5", &cpStat::MD5)});
  return table;
}

const base::JsonFields<cpPart>& cpPart::Fields() {
  static const base::JsonFields<cpPart> table(
      "cpPart", {base::JsonMember("Chunk", &cpPart::Chunk), base::JsonMember("Part", &cpPart::Part),
                 base::JsonMember("IsCompleted", &cpPart::IsCompleted),
                 base::JsonMember("CRC64", &cpPart::CRC64)});
  return table;
}

const base::JsonFields<uploadCheckpoint>& uploadCheckpoint::Fields() {
  using R = uploadCheckpoint;
  static const base::JsonFields<R> table(
      "uploadCheckpoint",
      {base::JsonMember("Magic", &R::Magic), base::JsonMember("MD5", &R::MD5),
       base::JsonMember("FilePath", &R::FilePath), base::JsonMember("FileStat", &R::FileStat),
       base::JsonMember("ObjectKey", &R::ObjectKey), base::JsonMember("UploadID", &R::UploadID),
       base::JsonMember("Parts", &R::Parts)});
  return table;
}

base::Result<std::string> uploadCheckpoint::text() const { return recordText(*this); }

base::Result<std::string> uploadCheckpoint::digest() const { return recordDigest(*this); }

base::Result<void> uploadCheckpoint::load(const std::string& filePath) {
  return loadRecord(*this, filePath);
}

base::Result<void> uploadCheckpoint::dump(const std::string& filePath) {
  return dumpRecord(*this, filePath);
}

// False means that the record does not fit and the upload has to start anew; an error means that
// the file could not be examined at all. The record's own integrity comes first, before its fields
// are compared with anything.
base::Result<bool> uploadCheckpoint::isValid(const std::string& filePath,
                                             const std::string& objectKey,
                                             std::int64_t partSize) const {
  if (!intact(*this, uploadCpMagic)) return false;
  if (FilePath != filePath || ObjectKey != objectKey) return false;
  base::Result<fileStatus> status = statFile(filePath);
  if (!status) return base::Fail(status.error());
  std::optional<base::SystemTime> recorded = parseRFC3339(FileStat.LastModified);
  // A recorded time that does not parse is nullopt, which differs from every real time, so such a
  // record is refused too. prepare leaves FileStat.MD5 empty, so a filled one did not come from
  // there.
  if (status->size != FileStat.Size || recorded != status->modified || !FileStat.MD5.empty()) {
    return false;
  }
  // The file is split again with the part size asked for now, since parts sent under another size
  // cannot be continued.
  base::Result<std::vector<FileChunk>> layout = SplitFileByPartSize(filePath, partSize);
  if (!layout) return base::Fail(layout.error());
  if (layout->size() != Parts.size()) return false;
  // Equal counts are not enough: 11 bytes make three chunks both by 4 (4, 4, 3) and by 5 (5, 5,
  // 1).
  for (std::size_t i = 0; i < Parts.size(); ++i) {
    const cpPart& part = Parts[i];
    if (part.Chunk != (*layout)[i]) return false;
    if (part.IsCompleted && part.Part.PartNumber != part.Chunk.Number) return false;
  }
  return true;
}

base::Result<void> uploadCheckpoint::prepare(const std::string& objectKey,
                                             const std::string& filePath, std::int64_t partSize,
                                             const Bucket& bucket,
                                             const std::vector<Option>& options) {
  // Everything is gathered in a local record and moved into place at the end, so a failure leaves
  // the current record as it was.
  uploadCheckpoint fresh;
  fresh.Magic = uploadCpMagic;
  fresh.FilePath = filePath;
  fresh.ObjectKey = objectKey;
  base::Result<fileStatus> status = statFile(filePath);
  if (!status) return base::Fail(status.error());
  fresh.FileStat = {status->size, formatCpTime(status->modified), ""};
  base::Result<std::vector<FileChunk>> chunks = SplitFileByPartSize(filePath, partSize);
  if (!chunks) return base::Fail(chunks.error());
  for (const FileChunk& chunk : *chunks) fresh.Parts.push_back({chunk, {}, false});
  // The remote step comes last: an unreadable file or a bad part size fails before a multipart
  // upload has been opened for it.
  base::Result<InitiateMultipartUploadResult> imur =
      bucket.InitiateMultipartUpload(objectKey, options);
  if (!imur) return base::Fail(imur.error());
  fresh.UploadID = imur->UploadID;
  *this = std::move(fresh);
  return {};
}

base::Result<void> uploadCheckpoint::checkFileUnchanged(const std::string& filePath) const {
  // A record that was prepared, or found valid, holds a time that reads.
  std::optional<base::SystemTime> recorded = parseRFC3339(FileStat.LastModified);
  // The zib:: prefix is needed, because inside the class the plain name finds this one-argument
  // member and hides the free function.
  return zib::checkFileUnchanged(filePath, {FileStat.Size, recorded.value_or(base::SystemTime{})});
}

std::vector<FileChunk> uploadCheckpoint::todoParts() const {
  std::vector<FileChunk> todo;
  for (const cpPart& part : Parts) {
    if (!part.IsCompleted) todo.push_back(part.Chunk);
  }
  return todo;
}

std::int64_t uploadCheckpoint::getCompletedBytes() const {
  std::int64_t done = 0;
  for (const cpPart& part : Parts) {
    // Counts whole chunks by their planned size; a part under way adds nothing until updatePart
    // marks it.
    if (part.IsCompleted) done += part.Chunk.Size;
  }
  return done;
}

std::vector<UploadPart> uploadCheckpoint::allParts() const {
  std::vector<UploadPart> parts;
  for (const cpPart& part : Parts) parts.push_back(part.Part);
  return parts;
}

void uploadCheckpoint::updatePart(const UploadPart& part, std::uint64_t crc) {
  // Part numbers start at 1 and the vector at 0: part 3 lives in Parts[2]. A number outside the
  // record is ignored, and a repeated one overwrites the earlier entry.
  if (part.PartNumber < 1 || static_cast<std::size_t>(part.PartNumber) > Parts.size()) return;
  cpPart& entry = Parts[part.PartNumber - 1];
  entry.Part = part;
  entry.IsCompleted = true;
  entry.CRC64 = crc;
}

base::Result<void> uploadCheckpoint::complete(const Bucket& bucket, std::vector<UploadPart> parts,
                                              const std::string& cpFilePath,
                                              const std::vector<Option>& options) const {
  // The upload is identified by the key and UploadID of the record, with the bucket name taken
  // from the bucket passed in. parts is the method's own copy, so the caller's list is not
  // touched.
  return completeUpload(bucket, {bucket.BucketName, ObjectKey, UploadID}, parts, cpFilePath,
                        options);
}

}  // namespace zib
