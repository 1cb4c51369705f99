// Small rules that the operations and the resumable transfers share: the
// byte range of a ranged download, parsed and clipped to an object, and the
// split of a local file into numbered parts. Pure functions but for statFile,
// checkFileUnchanged and the splits, which read a file's status; safe to call
// from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"

namespace zib {

// With both flags the inclusive range start..end; with hasStart alone from
// start to the object's end; with hasEnd alone the last end bytes.
struct unpackedRange {
  bool hasStart = false;
  bool hasEnd = false;
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// The first range of a "Range" header text ("bytes=0-99", "bytes=100-",
// "bytes=-20"); fails with "InvalidRange <text>".
base::Result<unpackedRange> parseRange(std::string_view normalizedRange);

// The window [start, end) of the range within an object of size bytes; a
// range that does not fit gives the whole object.
std::pair<std::int64_t, std::int64_t> adjustRange(const std::optional<unpackedRange>& ur,
                                                  std::int64_t size);

// The length of the one window that a service serves, in a partial reply,
// for the range text within an object of size bytes (the end cut at the
// object's); nullopt for several ranges or a text that gives none.
std::optional<std::int64_t> servedRangeLength(std::string_view normalizedRange, std::int64_t size);

// A file's size and modification time.
struct fileStatus {
  std::int64_t size = 0;
  base::SystemTime modified;

  bool operator==(const fileStatus&) const = default;
};
// Opens the file, reads its status and closes it again; anything but a
// regular file fails ("open PATH: not a regular file").
base::Result<fileStatus> statFile(const std::string& path);
// The error of a file that changed while it was being uploaded: the bytes
// sent may be of two versions of it. prefix begins the text ("" for the
// client of another store).
base::Error fileChanged(const std::string& path, std::string_view prefix = "zib: ");
// Fails with fileChanged when the file's status is no longer was.
base::Result<void> checkFileUnchanged(const std::string& path, const fileStatus& was);

// One numbered part of a local file.
struct FileChunk {
  int Number = 0;  // from 1
  std::int64_t Offset = 0;
  std::int64_t Size = 0;

  bool operator==(const FileChunk&) const = default;
};

// Parts of chunkSize bytes and a shorter last one; at most 9,999 full parts.
base::Result<std::vector<FileChunk>> SplitFileByPartSize(const std::string& fileName,
                                                         std::int64_t chunkSize);
// chunkNum parts (1 to 10,000) of size / chunkNum bytes, the last also
// taking the remainder; a file shorter than chunkNum bytes fails, an empty
// file gives no part.
base::Result<std::vector<FileChunk>> SplitFileByPartNum(const std::string& fileName, int chunkNum);

}  // namespace zib
