// The temporary file of a download, beside its destination. It is only ever
// reached as a regular file of its own, never through a symbolic link, so
// that a link planted at that name cannot make a download write anywhere
// else. A download makes a file of its own and never takes one that is
// there (the user's, another download's): under the name tempFilePath gives
// while that is free, else under a free name beside it. A file made here is
// taken back when its value ends, or a signal ends the run first
// (base::ExitCleanup), as long as its name still leads to it, unless it was
// kept for the checkpoint that names it. The download that holds a file
// holds a lock on it, so that no other takes it up meanwhile. It stays
// private (0600) while bytes arrive and gets the mode of a new file, 0664
// under the umask, just before it is renamed over the destination.
//
// Several threads may write disjoint ranges through one handle at once;
// opening, committing and removing belong to one thread.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/exit_cleanup.h"

namespace zib {

// The temporary name of a download to filePath: filePath followed by
// ".temp", or, where that is longer than the folder allows a name to be, a
// prefix of the name cut between characters, the SHA-256 of the whole name
// in hexadecimal and ".temp", so that a resumed download finds it again. A
// name that the folder cannot hold fails, as creating it would.
base::Result<std::string> tempFilePath(const std::string& filePath);
// Whether name is one that tempFile::create gives a file for filePath when
// the usual name is taken, beside filePath.
bool isOwnTempName(const std::string& filePath, std::string_view name);

class tempFile {
 public:
  // A new, empty file of this download's own for filePath: at
  // tempFilePath(filePath) when nothing is there, else at a name of that
  // form with "." and six characters of its own before ".temp".
  static base::Result<tempFile> create(const std::string& filePath);
  // The file an interrupted download left at path, only when it is a
  // regular file that has no other name and no other download holds.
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
  // A checkpoint names the file now: the end of the value leaves it.
  void keep();
  // Removes the file while its name still leads to it: its bytes are known
  // to be wrong, or no checkpoint names it any more.
  void remove();

 private:
  tempFile(std::string path, int fd, const struct stat& info);
  // The temporary name still leads to this file.
  bool named() const;

  std::string path_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  // What takes back a file made here; none for one reopened.
  std::unique_ptr<base::ExitCleanup> cleanup_;
};

}  // namespace zib
