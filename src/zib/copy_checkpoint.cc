/*
 * Keeps the resumable state of a multipart copy from one object to another. prepare cuts the
 * source into parts and starts the upload, update marks a part done in memory, dump and load carry
 * the record through a file, and complete finishes the upload. Parts, CopyParts and PartStat run
 * in parallel: part number n sits at index n - 1 in all three. A loaded record should pass isValid
 * before use, since that is where the list lengths and the numbering are checked.
 */
#include "zib/copy_checkpoint.h"

#include <algorithm>
#include <utility>

#include "zib/bucket.h"

namespace zib {

std::vector<copyPart> getCopyParts(std::int64_t objectSize, std::int64_t partSize) {
  std::vector<copyPart> parts;
  // End is inclusive, hence the - 1, and the last part is cut at the object's end: 10 bytes in
  // parts of 4 give 0-3, 4-7 and 8-9, numbered 1 to 3. An empty object gives no parts. partSize
  // must be positive, or the loop never reaches objectSize.
  for (std::int64_t at = 0, number = 1; at < objectSize; at += partSize, ++number) {
    parts.push_back({static_cast<int>(number), at, std::min(at + partSize, objectSize) - 1});
  }
  return parts;
}

const base::JsonFields<copyPart>& copyPart::Fields() {
  static const base::JsonFields<copyPart> table(
      "copyPart",
      {base::JsonMember("Number", &copyPart::Number), base::JsonMember("Start", &copyPart::Start),
       base::JsonMember("End", &copyPart::End)});
  return table;
}

const base::JsonFields<copyCheckpoint>& copyCheckpoint::Fields() {
  using R = copyCheckpoint;
  static const base::JsonFields<R> table(
      "copyCheckpoint",
      {base::JsonMember("Magic", &R::Magic), base::JsonMember("MD5", &R::MD5),
       base::JsonMember("SrcBucketName", &R::SrcBucketName),
       base::JsonMember("SrcObjectKey", &R::SrcObjectKey),
       base::JsonMember("DestBucketName", &R::DestBucketName),
       base::JsonMember("DestObjectKey", &R::DestObjectKey), base::JsonMember("CopyID", &R::CopyID),
       base::JsonMember("ObjStat", &R::ObjStat), base::JsonMember("Parts", &R::Parts),
       base::JsonMember("CopyParts", &R::CopyParts), base::JsonMember("PartStat", &R::PartStat)});
  return table;
}

base::Result<std::string> copyCheckpoint::text() const { return recordText(*this); }

base::Result<std::string> copyCheckpoint::digest() const { return recordDigest(*this); }

base::Result<void> copyCheckpoint::load(const std::string& filePath) {
  return loadRecord(*this, filePath);
}

base::Result<void> copyCheckpoint::dump(const std::string& filePath) {
  return dumpRecord(*this, filePath);
}

base::Result<bool> copyCheckpoint::isValid(const Header& meta) const {
  if (!intact(*this, copyCpMagic)) return false;
  if (PartStat.size() != Parts.size() || CopyParts.size() != Parts.size()) return false;
  for (std::size_t i = 0; i < Parts.size(); ++i) {
    // update finds a part's entry from its number alone, so a record with its parts out of order
    // would have results stored against the wrong byte range.
    if (Parts[i].Number != static_cast<int>(i + 1)) return false;
  }
  base::Result<bool> same = sameObject(ObjStat, meta);
  // A failed comparison is passed on as an error, while a changed source is a plain false.
  if (!same || !*same) return same;
  return partsTile(Parts, 0, ObjStat.Size);
}

base::Result<void> copyCheckpoint::prepare(const Header& meta, const Bucket& srcBucket,
                                           const std::string& srcObjectKey,
                                           const Bucket& destBucket,
                                           const std::string& destObjectKey, std::int64_t partSize,
                                           const std::vector<Option>& options) {
  // Built aside and moved into place at the end, so a failure on the way leaves the current record
  // untouched.
  copyCheckpoint fresh;
  fresh.Magic = copyCpMagic;
  fresh.SrcBucketName = srcBucket.BucketName;
  fresh.SrcObjectKey = srcObjectKey;
  fresh.DestBucketName = destBucket.BucketName;
  fresh.DestObjectKey = destObjectKey;
  base::Result<objectStat> stat = statOf(meta);
  if (!stat) return base::Fail(stat.error());
  fresh.ObjStat = *stat;
  fresh.Parts = getCopyParts(fresh.ObjStat.Size, partSize);
  fresh.PartStat.assign(fresh.Parts.size(), false);
  fresh.CopyParts.assign(fresh.Parts.size(), UploadPart{});
  // Started only after the metadata has parsed, so a bad header leaves no open upload behind in
  // the destination bucket.
  base::Result<InitiateMultipartUploadResult> imur =
      destBucket.InitiateMultipartUpload(destObjectKey, options);
  if (!imur) return base::Fail(imur.error());
  fresh.CopyID = imur->UploadID;
  *this = std::move(fresh);
  return {};
}

std::vector<copyPart> copyCheckpoint::todoParts() const { return partsNotDone(Parts, PartStat); }

std::int64_t copyCheckpoint::getCompletedBytes() const { return bytesDone(Parts, PartStat); }

void copyCheckpoint::update(const UploadPart& part) {
  // Numbers count from 1; 0, negative numbers and those past the list are dropped instead of being
  // written outside the vectors.
  if (part.PartNumber < 1 || static_cast<std::size_t>(part.PartNumber) > Parts.size()) return;
  CopyParts[part.PartNumber - 1] = part;
  PartStat[part.PartNumber - 1] = true;
}

base::Result<void> copyCheckpoint::complete(const Bucket& bucket, std::vector<UploadPart> parts,
                                            const std::string& cpFilePath,
                                            const std::vector<Option>& options) const {
  // The upload is identified by the destination and CopyID stored in prepare, but the part results
  // are the caller's, not CopyParts.
  return completeUpload(bucket, {DestBucketName, DestObjectKey, CopyID}, parts, cpFilePath,
                        options);
}

}  // namespace zib
