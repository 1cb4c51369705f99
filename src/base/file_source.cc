#include "base/file_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/file.h"

namespace base {

Result<std::unique_ptr<FileSource>> FileSource::Open(const std::string& path, std::int64_t offset,
                                                     std::int64_t length) {
  struct stat info {};
  Result<int> fd = OpenRegularFile(path, info);
  if (!fd) return Fail(fd.error());
  if (length < 0) length = std::max<std::int64_t>(0, info.st_size - offset);
  return std::make_unique<FileSource>(*fd, offset, length);
}

FileSource::FileSource(int fd, std::int64_t offset, std::int64_t length)
    : fd_(fd), at_(offset), end_(offset + length) {}

FileSource::~FileSource() { ::close(fd_); }

Result<std::size_t> FileSource::Read(std::span<char> buffer) {
  std::size_t want = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), end_ - at_));
  if (want == 0) return 0;
  while (true) {
    ssize_t n = ::pread(fd_, buffer.data(), want, at_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(ErrorKind::kIo, "read: " + ErrnoText(errno));
    if (n == 0) return Fail(ErrorKind::kIo, "read: unexpected end of file");
    at_ += n;
    return static_cast<std::size_t>(n);
  }
}

}  // namespace base
