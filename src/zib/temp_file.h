// The temporary file of a download, beside its destination under the name
// that tempFilePath gives. It is only ever reached as a regular file of its
// own, never through a symbolic link, so that a link planted at that name
// cannot make a download write anywhere else. It stays private (0600) while
// bytes arrive and gets the mode of a new file, 0664 under the umask, just
// before it is renamed over the destination.
//
// Several threads may write disjoint ranges through one handle at once;
// opening, committing and removing belong to one thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zib {

// The temporary name of a download to filePath: filePath followed by
// ".temp", or, where that is longer than the folder allows a name to be, a
// prefix of the name cut between characters, the SHA-256 of the whole name
// in hexadecimal and ".temp", so that a resumed download finds it again. A
// name that the folder cannot hold fails, as creating it would.
base::Result<std::string> tempFilePath(const std::string& filePath);

class tempFile {
 public:
  // A new, empty file at path. A regular file left there by an earlier run
  // is removed first; a link or any other kind of file there is refused.
  static base::Result<tempFile> create(const std::string& path);
  // The file an interrupted download left at path, only when it is a
  // regular file that has no other name.
  static base::Result<tempFile> reopen(const std::string& path);

  tempFile(tempFile&& other) noexcept;
  tempFile& operator=(tempFile&& other) noexcept;
  tempFile(const tempFile&) = delete;
  tempFile& operator=(const tempFile&) = delete;
  ~tempFile();

  const std::string& path() const { return path_; }
  base::Result<std::int64_t> size() const;
  base::Result<void> writeAt(std::string_view data, std::int64_t at) const;
  // Reads up to buffer's size from at; 0 at the end of the file.
  base::Result<std::size_t> readAt(std::span<char> buffer, std::int64_t at) const;
  // Fails, naming it, when filePath is a device node, a FIFO or a socket: a
  // download replaces a regular file or a link (the link itself, never what
  // it leads to) and nothing else. Nothing is opened, so nothing can wait.
  static base::Result<void> checkDestination(const std::string& filePath);

  // Gives the file its final mode, closes it and renames it over filePath.
  // Fails, leaving filePath as it was, when the temporary name no longer
  // leads to this file or filePath fails checkDestination.
  base::Result<void> commit(const std::string& filePath);
  // Removes the temporary name: its bytes are known to be wrong.
  void remove();

 private:
  tempFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::string path_;
  int fd_ = -1;
};

}  // namespace zib
