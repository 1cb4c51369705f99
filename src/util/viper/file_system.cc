#include "util/viper/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/file.h"
#include "base/strconv.h"

namespace viper {
namespace {

base::Error SystemError(std::string_view op, const std::string& path, int err) {
  return base::Error(err == ENOENT ? base::ErrorKind::kNotFound : base::ErrorKind::kIo,
                     std::string(op) + " " + path + ": " + SystemReason(err));
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

class OsFs : public FileSystem {
 public:
  PathStatus Stat(const std::string& path) const override {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return PathStatus::kExists;
    return errno == ENOENT ? PathStatus::kNotExist : PathStatus::kFailed;
  }

  // A FIFO or a device in the file's place would hang every command, or
  // fill the memory.
  base::Result<std::string> ReadFile(const std::string& path) const override {
    return base::ReadRegularFile(path, base::kConfigFileLimit);
  }

  base::Result<void> WriteFile(const std::string& path, std::string_view data,
                               mode_t mode) const override {
    // A symbolic link stays in place; the file it points to is replaced.
    std::string target = path;
    struct stat link {};
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      if (char* resolved = realpath(path.c_str(), nullptr)) {
        target = resolved;
        free(resolved);
      }
    }
    std::string temp = target + ".tmp-XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return base::Fail(SystemError("open", path, errno));
    auto fail = [&](std::string_view op, int err) -> base::Result<void> {
      if (fd >= 0) close(fd);
      unlink(temp.c_str());
      return base::Fail(SystemError(op, path, err));
    };
    // The mode is set explicitly so that neither the umask nor an older file's
    // looser mode decides who can read the file.
    if (fchmod(fd, mode) != 0) return fail("chmod", errno);
    size_t done = 0;
    while (done < data.size()) {
      ssize_t put = write(fd, data.data() + done, data.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return fail("write", errno);
      done += static_cast<size_t>(put);
    }
    if (fsync(fd) != 0) return fail("sync", errno);
    int closed = close(fd);
    fd = -1;
    if (closed != 0) return fail("close", errno);
    if (rename(temp.c_str(), target.c_str()) != 0) return fail("rename", errno);
    int dir = open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
    return {};
  }
};

}  // namespace

std::string SystemReason(int err) {
  std::string text = std::strerror(err);
  // Acronyms such as "I/O" keep their capitals.
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = base::AsciiLower(text[0]);
  }
  return text;
}

FileSystem& OsFileSystem() {
  static OsFs fs;
  return fs;
}

}  // namespace viper
