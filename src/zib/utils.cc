/*
 * Reads the size and time of local files, interprets byte ranges and plans how a file is cut into
 * numbered parts. A range text goes through parseRange, which checks its form but not its fit.
 * adjustRange then answers a misfit with the whole object, whereas servedRangeLength answers with
 * nullopt or cuts the end. The splits take the size from statFile and only compute offsets, so
 * they say nothing about later changes to the file; checkFileUnchanged is there for that.
 */
#include "zib/utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "base/file.h"
#include "base/strconv.h"

namespace zib {
namespace {

constexpr std::int64_t kMaxParts = 10000;

// Empty pieces are kept and there is at least one piece, so callers may index [0] even for an
// empty text. The pieces are views into text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

// The descriptor serves only to obtain the status in info and is closed before the result is
// built.
base::Result<fileStatus> statFile(const std::string& path) {
  struct stat info {};
  base::Result<int> fd = base::OpenRegularFile(path, info);
  if (!fd) return base::Fail(fd.error());
  ::close(*fd);
  auto since =
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return fileStatus{
      static_cast<std::int64_t>(info.st_size),
      base::SystemTime(std::chrono::duration_cast<base::SystemTime::duration>(since))};
}

base::Error fileChanged(const std::string& path, std::string_view prefix) {
  return base::Error(base::ErrorKind::kIo, std::string(prefix) + "the file " + path +
                                               " changed while it was being uploaded");
}

base::Result<void> checkFileUnchanged(const std::string& path, const fileStatus& was) {
  base::Result<fileStatus> now = statFile(path);
  // A file that can no longer be opened gives the error of statFile, not the one of fileChanged.
  if (!now) return base::Fail(now.error());
  if (*now != was) return base::Fail(fileChanged(path));
  return {};
}

base::Result<unpackedRange> parseRange(std::string_view normalizedRange) {
  auto invalid = [&] {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "InvalidRange " + std::string(normalizedRange));
  };
  std::vector<std::string_view> pieces = Split(normalizedRange, '=');
  if (pieces.size() != 2 || pieces[0] != "bytes") return invalid();
  // Only the first of several ranges is used; the others are not even checked.
  std::string_view range = Split(pieces[1], ',')[0];
  unpackedRange ur;
  if (range.ends_with('-')) {
    base::Result<std::int64_t> start = base::ParseInt(range.substr(0, range.rfind('-')));
    if (!start) return invalid();
    ur.hasStart = true;
    ur.start = *start;
  } else if (range.starts_with('-')) {
    // With a leading dash the number counts bytes from the end: "bytes=-20" sets end to 20 and
    // leaves hasStart false. Zero is refused because it would select nothing.
    base::Result<std::int64_t> end = base::ParseInt(range.substr(1));
    if (!end || *end == 0) return invalid();
    ur.hasEnd = true;
    ur.end = *end;
  } else {
    std::vector<std::string_view> bounds = Split(range, '-');
    // "1-2-3" splits into three bounds and is refused. A start beyond the end, as in "50-40",
    // passes here and is left to the users of the result.
    if (bounds.size() != 2) return invalid();
    base::Result<std::int64_t> start = base::ParseInt(bounds[0]);
    base::Result<std::int64_t> end = base::ParseInt(bounds[1]);
    if (!start || !end) return invalid();
    ur = {true, true, *start, *end};
  }
  return ur;
}

std::pair<std::int64_t, std::int64_t> adjustRange(const std::optional<unpackedRange>& ur,
                                                  std::int64_t size) {
  if (!ur) return {0, size};
  if (ur->hasStart && ur->hasEnd) {
    // An end equal to size passes: the window then ends at size + 1.
    if (ur->start < 0 || ur->start >= size || ur->end > size || ur->start > ur->end) {
      return {0, size};
    }
    // The inclusive end becomes an exclusive one: 0-49 of 100 bytes gives {0, 50}.
    return {ur->start, ur->end + 1};
  }
  if (ur->hasStart) {
    if (ur->start < 0 || ur->start >= size) return {0, size};
    return {ur->start, size};
  }
  if (ur->hasEnd) {
    // A suffix longer than the object gives the whole object. One that fits counts back from the
    // end: the last 20 of 100 bytes are {80, 100}.
    if (ur->end < 0 || ur->end > size) return {0, size};
    return {size - ur->end, size};
  }
  // Reached only when neither flag is set, which parseRange does not produce.
  return {0, 0};
}

std::optional<std::int64_t> servedRangeLength(std::string_view normalizedRange, std::int64_t size) {
  // Tested on the text itself, since parseRange would quietly take the first of several ranges.
  if (normalizedRange.find(',') != std::string_view::npos) return std::nullopt;
  base::Result<unpackedRange> range = parseRange(normalizedRange);
  if (!range) return std::nullopt;
  if (!range->hasStart) return std::min(range->end, size);  // the last end bytes
  if (range->start < 0 || range->start >= size) return std::nullopt;
  // The end is cut, not refused: "bytes=90-200" of 100 bytes has last 99 and length 10, where
  // adjustRange would return the whole object.
  std::int64_t last = range->hasEnd ? std::min(range->end, size - 1) : size - 1;
  // Catches a range that runs backwards, such as "bytes=50-40".
  if (last < range->start) return std::nullopt;
  return last - range->start + 1;
}

base::Result<std::vector<FileChunk>> SplitFileByPartSize(const std::string& fileName,
                                                         std::int64_t chunkSize) {
  if (chunkSize < 1) return base::Fail(base::ErrorKind::kInvalidArgument, "chunkSize invalid");
  base::Result<fileStatus> status = statFile(fileName);
  if (!status) return base::Fail(status.error());
  const std::int64_t size = status->size;
  std::int64_t full = size / chunkSize;
  // Only full parts count: 9,999 of them and a remainder make 10,000 parts.
  if (full >= kMaxParts) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "Too many parts, please increase part size");
  }
  std::vector<FileChunk> chunks;
  // 10 bytes by 4 give full = 2, so parts 1 and 2 start at 0 and 4; the remainder then makes part
  // 3 at offset 8 with 2 bytes.
  for (std::int64_t i = 0; i < full; ++i) {
    chunks.push_back({static_cast<int>(i + 1), i * chunkSize, chunkSize});
  }
  // A size that divides evenly adds no shorter part, and an empty file yields no part at all.
  if (std::int64_t rest = size % chunkSize; rest > 0) {
    chunks.push_back({static_cast<int>(full + 1), full * chunkSize, rest});
  }
  return chunks;
}

base::Result<std::vector<FileChunk>> SplitFileByPartNum(const std::string& fileName, int chunkNum) {
  if (chunkNum < 1 || chunkNum > kMaxParts) {
    return base::Fail(base::ErrorKind::kInvalidArgument, "chunkNum invalid");
  }
  base::Result<fileStatus> status = statFile(fileName);
  if (!status) return base::Fail(status.error());
  const std::int64_t size = status->size;
  std::vector<FileChunk> chunks;
  // Has to come before the next test, which would refuse an empty file because 0 is below any
  // valid chunkNum.
  if (size == 0) return chunks;
  // Keeps chunkSize at 1 or more, so that no part is empty.
  if (size < chunkNum) return base::Fail(base::ErrorKind::kInvalidArgument, "chunkNum invalid");
  std::int64_t chunkSize = size / chunkNum;
  for (int i = 0; i < chunkNum; ++i) {
    std::int64_t offset = i * chunkSize;
    // The last part takes what is left: 10 bytes in 3 parts give sizes 3, 3 and 4.
    chunks.push_back({i + 1, offset, i + 1 == chunkNum ? size - offset : chunkSize});
  }
  return chunks;
}

}  // namespace zib
