/*
 * Keeps the state of a resumable download: the byte window, its parts, and which of them are done
 * with what CRC-64. prepare fills a new record, dump and load carry it through a file, isValid
 * tells whether it fits the current object and range, and complete turns the temporary file into
 * the destination. A part's Index is its place in both Parts and PartStat. Its Offset is the
 * window's start, so Start - Offset is its position in the temporary file.
 */
#include "zib/download_checkpoint.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <tuple>
#include <utility>

#include "base/strconv.h"
#include "zib/bucket.h"
#include "zib/crc.h"

namespace zib {

std::vector<downloadPart> getDownloadParts(std::int64_t objectSize, std::int64_t partSize,
                                           const std::optional<unpackedRange>& uRange) {
  auto [start, end] = adjustRange(uRange, objectSize);
  // A range may end one past the object; no part asks for bytes it lacks.
  end = std::min(end, objectSize);
  std::vector<downloadPart> parts;
  // The window is half-open while a part's End is inclusive: a window from 3 to 10 in parts of 4
  // gives 3-6 and 7-9, both with Offset 3, which land at 0 and 4 in the local file. An empty
  // window gives no parts. partSize must be positive for the loop to end; DownloadFile rejects
  // smaller values.
  for (std::int64_t at = start, index = 0; at < end; at += partSize, ++index) {
    parts.push_back({index, at, std::min(at + partSize, end) - 1, start, 0});
  }
  return parts;
}

std::uint64_t combineCRCInParts(const std::vector<downloadPart>& parts) {
  if (parts.empty()) return 0;
  std::uint64_t crc = parts[0].CRC64;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    // The length is that of the part being appended, because the CRC so far is shifted over that
    // many bytes. The parts must therefore be in file order and without gaps.
    crc = CRC64Combine(crc, parts[i].CRC64, static_cast<std::uint64_t>(parts[i].length()));
  }
  return crc;
}

const base::JsonFields<downloadPart>& downloadPart::Fields() {
  using R = downloadPart;
  static const base::JsonFields<R> table(
      "downloadPart", {base::JsonMember("Index", &R::Index), base::JsonMember("Start", &R::Start),
                       base::JsonMember("End", &R::End), base::JsonMember("Offset", &R::Offset),
                       base::JsonMember("CRC64", &R::CRC64)});
  return table;
}

const base::JsonFields<downloadCheckpoint>& downloadCheckpoint::Fields() {
  using R = downloadCheckpoint;
  static const base::JsonFields<R> table(
      "downloadCheckpoint",
      {base::JsonMember("Magic", &R::Magic), base::JsonMember("MD5", &R::MD5),
       base::JsonMember("FilePath", &R::FilePath), base::JsonMember("Object", &R::Object),
       base::JsonMember("ObjStat", &R::ObjStat), base::JsonMember("Parts", &R::Parts),
       base::JsonMember("PartStat", &R::PartStat), base::JsonMember("Start", &R::Start),
       base::JsonMember("End", &R::End), base::JsonMember("CRC", &R::CRC),
       base::JsonMember("TempFile", &R::TempFile, base::kOmitEmpty)});
  return table;
}

base::Result<std::string> downloadCheckpoint::text() const { return recordText(*this); }

base::Result<std::string> downloadCheckpoint::digest() const { return recordDigest(*this); }

base::Result<void> downloadCheckpoint::load(const std::string& filePath) {
  return loadRecord(*this, filePath);
}

base::Result<void> downloadCheckpoint::dump(const std::string& filePath) {
  return dumpRecord(*this, filePath);
}

// Judges the record by itself, without the object's metadata, so that tempPath can still locate
// the leftover file of a download that isValid turns down.
bool downloadCheckpoint::written() const {
  if (!intact(*this, downloadCpMagic)) return false;
  // A record whose lists do not match each other was not written by a transfer.
  if (PartStat.size() != Parts.size()) return false;
  for (std::size_t i = 0; i < Parts.size(); ++i) {
    // The transfer marks a part done through its Index and derives its file position from Offset,
    // so a wrong value in either would touch another part's entry or bytes.
    if (Parts[i].Index != static_cast<std::int64_t>(i) || Parts[i].Offset != Start) return false;
  }
  return true;
}

base::Result<bool> downloadCheckpoint::isValid(const Header& meta,
                                               const std::optional<unpackedRange>& uRange) const {
  if (!written()) return false;
  base::Result<bool> same = sameObject(ObjStat, meta);
  if (!same || !*same) return same;
  // The file name leaves the range out: a record of another window, or of
  // the whole object, must not pass for this call's.
  auto [start, end] = adjustRange(uRange, ObjStat.Size);
  // End is compared before the cut to the object's size, since prepare stores it uncut too.
  if (start != Start || end != End) return false;
  // The parts stop at the object's end, as getDownloadParts cuts them.
  return partsTile(Parts, Start, std::min(End, ObjStat.Size));
}

base::Result<void> downloadCheckpoint::prepare(const Header& meta, const Bucket& bucket,
                                               const std::string& objectKey,
                                               const std::string& filePath, std::int64_t partSize,
                                               const std::optional<unpackedRange>& uRange) {
  downloadCheckpoint fresh;
  fresh.Magic = downloadCpMagic;
  fresh.FilePath = filePath;
  fresh.Object = objectKey;
  base::Result<objectStat> stat = statOf(meta);
  if (!stat) return base::Fail(stat.error());
  fresh.ObjStat = *stat;
  std::string crc = HeaderGet(meta, "X-Zib-Hash-Crc64ecma");
  bool ranged = uRange && (uRange->hasStart || uRange->hasEnd);
  // The header's CRC covers the whole object, so it is kept only when no bound narrows the
  // download; a range with neither bound still counts as whole.
  if (bucket.Client.Config->IsEnableCRC && !crc.empty() && !ranged) {
    fresh.enableCRC = true;
    fresh.CRC = base::ParseUint(crc).value_or(0);
  }
  std::tie(fresh.Start, fresh.End) = adjustRange(uRange, fresh.ObjStat.Size);
  fresh.Parts = getDownloadParts(fresh.ObjStat.Size, partSize, uRange);
  fresh.PartStat.assign(fresh.Parts.size(), false);
  *this = std::move(fresh);
  return {};
}

std::vector<downloadPart> downloadCheckpoint::todoParts() const {
  return partsNotDone(Parts, PartStat);
}

std::int64_t downloadCheckpoint::getCompletedBytes() const { return bytesDone(Parts, PartStat); }

std::optional<std::string> downloadCheckpoint::tempPath(const std::string& filePath) const {
  if (FilePath != filePath || !written()) return std::nullopt;
  // An empty TempFile stands for the usual name; the download records a name only when its file
  // got a different one.
  if (TempFile.empty()) {
    base::Result<std::string> usual = tempFilePath(filePath);
    return usual ? std::optional(*usual) : std::nullopt;
  }
  // Only a name that a download gives its own file, beside the destination.
  if (!isOwnTempName(filePath, TempFile)) return std::nullopt;
  const std::string name = std::filesystem::path(filePath).filename().string();
  // TempFile is a bare name, so the destination's folder goes in front of it: for out/a.bin the
  // last 5 characters are dropped and out/ remains. A destination without a folder gives the bare
  // name.
  return filePath.substr(0, filePath.size() - name.size()) + TempFile;
}

base::Result<void> downloadCheckpoint::complete(const std::string& cpFilePath,
                                                tempFile& temp) const {
  // The checkpoint goes before the rename, so none is left describing a temporary file that has
  // already moved.
  removeCheckpointFile(cpFilePath);
  base::Result<void> renamed = temp.commit(FilePath);
  // With the checkpoint gone nothing could resume from this file, so a failed commit removes it.
  if (!renamed) temp.remove();
  return renamed;
}

}  // namespace zib
