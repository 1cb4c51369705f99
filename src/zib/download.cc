// The resumable ranged download of an object into a local file.
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "base/byte_stream.h"
#include "base/exit_cleanup.h"
#include "base/strconv.h"
#include "zib/bucket.h"
#include "zib/checkpoint.h"
#include "zib/crc.h"
#include "zib/download_checkpoint.h"
#include "zib/error.h"
#include "zib/operation.h"
#include "zib/part_engine.h"
#include "zib/temp_file.h"

namespace zib {
namespace {

using downloadEngine = partEngine<downloadPart, downloadPart>;

base::Result<std::optional<unpackedRange>> getRangeConfig(const std::vector<Option>& options) {
  base::Result<OptionLookup> found = isOptionSet(options, "Range");
  if (!found) return base::Fail(found.error());
  if (!found->isSet) return std::nullopt;
  const std::string* text = std::any_cast<std::string>(&found->value);
  base::Result<unpackedRange> range = parseRange(text != nullptr ? *text : "");
  if (!range) return base::Fail(range.error());
  return *range;
}

// The CRC-64 of length bytes of the file from at; fails when the file is
// shorter.
base::Result<std::uint64_t> fileCRC(const tempFile& file, std::int64_t at, std::int64_t length) {
  return CRC64OfNext(
      [&](std::span<char> buffer) {
        base::Result<std::size_t> n = file.readAt(buffer, at);
        if (n) at += static_cast<std::int64_t>(*n);
        return n;
      },
      length, file.path());
}

// Fetches one part into the temporary file; the reply must be the part's
// range exactly. With withCRC the part carries the CRC-64 of its bytes.
downloadEngine::Work partFetcher(const Bucket& bucket, const std::string& objectKey,
                                 const tempFile& temp, const std::vector<Option>& options,
                                 bool withCRC, downloadEngine& engine) {
  // The part requests report no progress of their own.
  std::vector<Option> base = deleteOption(options, "x-progress-listener");
  return [&, base, withCRC](int, const downloadPart& part) -> base::Result<downloadPart> {
    std::vector<Option> partOptions = base;
    partOptions.push_back(Range(part.Start, part.End));
    base::Result<Response> body = bucket.GetObject(objectKey, partOptions);
    if (!body) return base::Fail(body.error());
    std::string range = fmt::format("bytes={}-{}", part.Start, part.End);
    if (body->StatusCode != 206) {
      return base::Fail(base::ErrorKind::kService,
                        fmt::format("zib: DownloadFile: the range {} came back with status {}",
                                    range, body->StatusCode));
    }
    if (engine.stopping()) return part;
    // Whole chunks: the parts' writes to the one file take turns in the kernel.
    constexpr std::size_t kChunk = 256 * 1024;
    std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kChunk);
    std::int64_t written = 0;
    std::uint64_t crc = 0;
    bool tooLong = false;
    base::Result<void> outcome;
    while (outcome) {
      base::Result<std::size_t> n = base::ReadFull(*body, {buffer.get(), kChunk});
      if (!n) {
        outcome = base::Fail(n.error());
        break;
      }
      if (*n == 0) break;
      std::string_view data(buffer.get(), *n);
      if (written + static_cast<std::int64_t>(*n) > part.length()) {
        tooLong = true;
        break;
      }
      outcome = temp.writeAt(data, part.Start - part.Offset + written);
      if (outcome && withCRC) {
        base::Result<std::uint64_t> next = CRC64Update(crc, data);
        if (!next) outcome = base::Fail(next.error());
        crc = next.value_or(0);
      }
      written += static_cast<std::int64_t>(*n);
    }
    if (!outcome) return base::Fail(outcome.error());
    if (tooLong || written != part.length()) {
      return base::Fail(base::ErrorKind::kService,
                        fmt::format("zib: DownloadFile: the range {} came back with other than {} "
                                    "bytes",
                                    range, part.length()));
    }
    downloadPart done = part;
    done.CRC64 = crc;
    return done;
  };
}

// A mismatch removes the temporary file and the checkpoint: their bytes are
// known to be wrong, and a resumed run would only meet them again.
base::Result<void> checkCombinedCRC(const std::vector<downloadPart>& parts, std::uint64_t expected,
                                    tempFile& temp, const std::string& cpFilePath) {
  std::uint64_t actual = combineCRCInParts(parts);
  if (actual == expected) return {};
  temp.remove();
  if (!cpFilePath.empty()) ::unlink(cpFilePath.c_str());
  return base::Fail(MakeCRCCheckError(actual, expected, "DownloadFile", ""));
}

// Whether the download checks the CRC-64 of the whole object, and its value.
std::optional<std::uint64_t> expectedCRC(const Bucket& bucket, const Header& meta,
                                         const std::optional<unpackedRange>& uRange) {
  std::string crc = HeaderGet(meta, "X-Zib-Hash-Crc64ecma");
  bool ranged = uRange && (uRange->hasStart || uRange->hasEnd);
  if (!bucket.Client.Config->IsEnableCRC || crc.empty() || ranged) return std::nullopt;
  return base::ParseUint(crc).value_or(0);
}

base::Result<void> downloadFile(const Bucket& bucket, const std::string& objectKey,
                                const std::string& filePath, std::int64_t partSize,
                                const std::vector<Option>& options, int routines,
                                const std::optional<unpackedRange>& uRange) {
  std::shared_ptr<ProgressListener> listener = listenerOf(options);
  // No checkpoint names it: every failure takes it back.
  base::Result<tempFile> temp = tempFile::create(filePath);
  if (!temp) return base::Fail(temp.error());
  std::vector<Option> skipOptions = deleteOption(options, "Range");
  base::Result<Header> meta = bucket.GetObjectDetailedMeta(objectKey, skipOptions);
  if (!meta) return base::Fail(meta.error());
  base::Result<std::int64_t> objectSize = base::ParseInt(HeaderGet(*meta, "Content-Length"));
  if (!objectSize) return base::Fail(objectSize.error());
  std::optional<std::uint64_t> crc = expectedCRC(bucket, *meta, uRange);

  std::vector<downloadPart> parts = getDownloadParts(*objectSize, partSize, uRange);
  transferProgress progress{listener.get(), 0, 0, true};
  for (const downloadPart& part : parts) progress.totalBytes += part.length();
  downloadEngine engine;
  base::Result<void> fetched = runTransfer<downloadPart, downloadPart>(
      engine, parts, routines,
      partFetcher(bucket, objectKey, *temp, options, crc.has_value(), engine),
      [&](downloadPart part) {
        parts[part.Index].CRC64 = part.CRC64;
        return part.length();
      },
      progress);
  if (!fetched) return fetched;
  if (crc) {
    if (base::Result<void> same = checkCombinedCRC(parts, *crc, *temp, ""); !same) return same;
  }
  return temp->commit(filePath);
}

// Whether the temporary file holds what this checkpoint's download wrote:
// nothing past the window, and every part done with the CRC-64 recorded as it
// was written. Its name depends on the destination alone, so another
// object's download, or the user, may have written it since. The parts are
// read back by the download's workers, with progress to the listener.
bool tempFileHoldsDoneParts(const downloadCheckpoint& dcp, const tempFile& temp, int routines,
                            ProgressListener* listener) {
  base::Result<std::int64_t> size = temp.size();
  std::int64_t window = dcp.Parts.empty() ? 0 : dcp.Parts.back().End + 1 - dcp.Start;
  if (!size || *size > window) return false;
  std::vector<downloadPart> done;
  for (std::size_t i = 0; i < dcp.Parts.size(); ++i) {
    if (dcp.PartStat[i]) done.push_back(dcp.Parts[i]);
  }
  return readBackParts<downloadPart>(
      done, routines,
      [&](const downloadPart& part) -> base::Result<std::int64_t> {
        base::Result<std::uint64_t> crc = fileCRC(temp, part.Start - part.Offset, part.length());
        if (!crc) return base::Fail(crc.error());
        if (*crc != part.CRC64) return base::Fail(base::ErrorKind::kIo, "zib: a part changed");
        return part.length();
      },
      listener, dcp.ObjStat.Size);
}

// The temporary file that the checkpoint's download to filePath wrote, held:
// the file it names still holds every part it marks done, and so is no
// other's. A checkpoint with no part done proves nothing.
std::optional<tempFile> recordedTempFile(const downloadCheckpoint& dcp, const std::string& filePath,
                                         int routines, ProgressListener* listener) {
  std::optional<std::string> path = dcp.tempPath(filePath);
  if (!path || dcp.getCompletedBytes() == 0) return std::nullopt;
  base::Result<tempFile> temp = tempFile::reopen(*path);
  if (!temp || !tempFileHoldsDoneParts(dcp, *temp, routines, listener)) return std::nullopt;
  return std::move(*temp);
}

// The temporary file an interrupted download left, when the checkpoint is
// valid for this call and the file holds the parts it marks done. One that
// this transfer left of another object, or another range, goes.
std::optional<tempFile> resumableTempFile(const downloadCheckpoint& dcp, const Header& meta,
                                          const std::optional<unpackedRange>& uRange,
                                          const std::string& filePath, int routines,
                                          ProgressListener* listener) {
  base::Result<bool> valid = dcp.isValid(meta, uRange);
  const bool current = valid && *valid;
  // Only a resume shows its read-back.
  std::optional<tempFile> temp =
      recordedTempFile(dcp, filePath, routines, current ? listener : nullptr);
  if (temp && !current) {
    temp->remove();
    return std::nullopt;
  }
  return temp;
}

base::Result<void> downloadFileWithCp(const Bucket& bucket, const std::string& objectKey,
                                      const std::string& filePath, const std::string& tempPath,
                                      std::int64_t partSize, const std::vector<Option>& options,
                                      const std::string& cpFilePath, int routines,
                                      const std::optional<unpackedRange>& uRange) {
  std::shared_ptr<ProgressListener> listener = listenerOf(options);
  downloadCheckpoint dcp;
  if (!dcp.load(cpFilePath)) {
    ::unlink(cpFilePath.c_str());
    dcp = {};
  }
  std::vector<Option> skipOptions = deleteOption(options, "Range");
  base::Result<Header> meta = bucket.GetObjectDetailedMeta(objectKey, skipOptions);
  if (!meta) return base::Fail(meta.error());
  std::optional<std::uint64_t> crc = expectedCRC(bucket, *meta, uRange);

  std::optional<tempFile> temp =
      resumableTempFile(dcp, *meta, uRange, filePath, routines, listener.get());
  // The record of another run of this transfer, still writing its file: a
  // success here takes that file away once the run has ended.
  std::optional<downloadCheckpoint> superseded;
  if (!temp) {
    if (dcp.tempPath(filePath)) superseded = dcp;
    if (base::Result<void> prepared =
            dcp.prepare(*meta, bucket, objectKey, filePath, partSize, uRange);
        !prepared) {
      return prepared;
    }
    ::unlink(cpFilePath.c_str());
    // Taken back with the run until a checkpoint names it.
    base::Result<tempFile> created = tempFile::create(filePath);
    if (!created) return base::Fail(created.error());
    temp = std::move(*created);
    if (temp->path() != tempPath) dcp.TempFile = std::filesystem::path(temp->path()).filename();
  }

  std::vector<downloadPart> parts = dcp.todoParts();
  transferProgress progress{listener.get(), dcp.getCompletedBytes(), dcp.ObjStat.Size, true};
  downloadEngine engine;
  // Every part's CRC-64 goes into the checkpoint, with or without the check
  // of the whole object: a resume compares the temporary file with them.
  base::Result<void> fetched = runTransfer<downloadPart, downloadPart>(
      engine, parts, routines, partFetcher(bucket, objectKey, *temp, options, true, engine),
      [&](downloadPart part) {
        dcp.PartStat[part.Index] = true;
        dcp.Parts[part.Index].CRC64 = part.CRC64;
        // The file is kept with the checkpoint that names it, in one step for a take-back.
        const base::ExitCleanup::Making naming;
        if (dcp.dump(cpFilePath)) temp->keep();
        return part.length();
      },
      progress);
  if (!fetched) return fetched;
  if (crc) {
    if (base::Result<void> same = checkCombinedCRC(dcp.Parts, *crc, *temp, cpFilePath); !same) {
      return same;
    }
  }
  base::Result<void> done = dcp.complete(cpFilePath, *temp);
  if (done && superseded) {
    if (std::optional<tempFile> left = recordedTempFile(*superseded, filePath, routines, nullptr)) {
      left->remove();
    }
  }
  return done;
}

}  // namespace

base::Result<void> Bucket::DownloadFile(const std::string& objectKey, const std::string& filePath,
                                        std::int64_t partSize,
                                        const std::vector<Option>& options) const {
  if (partSize < 1) {
    return base::Fail(base::ErrorKind::kInvalidArgument, "zib: part size smaller than 1");
  }
  base::Result<std::optional<unpackedRange>> uRange = getRangeConfig(options);
  if (!uRange) return base::Fail(uRange.error());
  if (base::Result<void> replaceable = tempFile::checkDestination(filePath); !replaceable) {
    return replaceable;
  }
  // A name the folder cannot hold fails before anything is sent.
  base::Result<std::string> tempPath = tempFilePath(filePath);
  if (!tempPath) return base::Fail(tempPath.error());
  std::optional<cpConfig> cpConf = getCpConfig(options);
  int routines = getRoutines(options);
  if (cpConf && cpConf->IsEnable) {
    std::string cpFilePath =
        getDownloadCpFilePath(*cpConf, BucketName, objectKey, getVersionId(options), filePath);
    if (!cpFilePath.empty()) {
      return downloadFileWithCp(*this, objectKey, filePath, *tempPath, partSize, options,
                                cpFilePath, routines, *uRange);
    }
  }
  return downloadFile(*this, objectKey, filePath, partSize, options, routines, *uRange);
}

void removeDownloadCheckpoint(const std::string& cpFilePath, const std::string& filePath) {
  downloadCheckpoint dcp;
  if (dcp.load(cpFilePath)) {
    if (std::optional<tempFile> temp = recordedTempFile(dcp, filePath, 1, nullptr)) temp->remove();
  }
  removeCheckpointFile(cpFilePath);
}

}  // namespace zib
