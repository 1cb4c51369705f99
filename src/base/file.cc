/*
 * Reads whole files, opens regular files, writes data out in full and words errno values as
 * errors. ReadFile opens its path directly and reads without a limit, while ReadRegularFile and
 * OpenRegularFile go through OpenWithoutBlocking, which checks the file's type first.
 * ReadDescriptor closes the descriptor it is given on success and failure alike; OpenRegularFile
 * leaves closing to its caller, and WriteAll leaves its descriptor open.
 */
#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/strconv.h"

namespace base {

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  // Lower case because the text follows a colon in PathError, as in "open a.txt: no such file or
  // directory".
  if (!text.empty()) text[0] = AsciiLower(text[0]);
  return text;
}

Error PathError(const std::string& op, const std::string& path, int err) {
  return Error(err == ENOENT ? ErrorKind::kNotFound : ErrorKind::kIo,
               op + " " + path + ": " + ErrnoText(err));
}

const char* SpecialFileKind(mode_t mode) {
  if (S_ISCHR(mode)) return "character device";
  if (S_ISBLK(mode)) return "block device";
  if (S_ISFIFO(mode)) return "FIFO";
  if (S_ISSOCK(mode)) return "socket";
  return "special file";
}

namespace {

// The content of fd up to limit bytes (none: no limit); closes fd.
Result<std::string> ReadDescriptor(int fd, const std::string& path,
                                   std::optional<std::size_t> limit) {
  std::string content;
  char buffer[65536];
  while (true) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      int err = errno;
      close(fd);
      return Fail(PathError("read", path, err));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
    // Exactly limit bytes still pass. The test follows the append, so content can exceed the limit
    // by at most one buffer before the read fails.
    if (limit && content.size() > *limit) {
      close(fd);
      return Fail(PathError("read", path, EFBIG));
    }
  }
  close(fd);
  return content;
}

// Opens path without waiting for a FIFO's writer; fails unless it is a
// regular file, or a directory where one is allowed.
Result<int> OpenWithoutBlocking(const std::string& path, struct stat& info, bool directories) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Fail(PathError("open", path, errno));
  // The type is taken from the open descriptor, not the path, so it describes the very file that
  // will be read even if the path is replaced meanwhile.
  if (fstat(fd, &info) != 0) {
    int err = errno;
    close(fd);
    return Fail(PathError("stat", path, err));
  }
  if (!S_ISREG(info.st_mode) && !(directories && S_ISDIR(info.st_mode))) {
    close(fd);
    return Fail(Error(ErrorKind::kIo, "open " + path + ": not a regular file"));
  }
  // Non-blocking mode was needed only for the open; later reads use an ordinary blocking
  // descriptor.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(PathError("open", path, errno));
  return ReadDescriptor(fd, path, std::nullopt);
}

Result<std::string> ReadRegularFile(const std::string& path, std::size_t limit) {
  struct stat info {};
  // Directories are let through here so that the read itself fails on them, and the error says "is
  // a directory" instead of "not a regular file".
  Result<int> fd = OpenWithoutBlocking(path, info, true);
  if (!fd) return Fail(fd.error());
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > limit) {
    close(*fd);
    return Fail(PathError("read", path, EFBIG));
  }
  // The file may still grow while it is read.
  return ReadDescriptor(*fd, path, limit);
}

Result<int> OpenRegularFile(const std::string& path, struct stat& info) {
  return OpenWithoutBlocking(path, info, false);
}

Result<void> WriteAll(int fd, std::string_view data, const std::string& path) {
  // write may accept only part of the data: if it takes 4 of 10 bytes, the next round offers the
  // remaining 6. Empty data succeeds without a call.
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(PathError("write", path, errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace base
