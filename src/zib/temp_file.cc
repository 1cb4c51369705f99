#include "zib/temp_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "base/digest.h"
#include "base/file.h"
#include "base/strconv.h"

namespace zib {
namespace {

// The refusal of a name that is not a plain file of its own.
base::Error notPlainFile(const std::string& path, const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return base::PathError("open", path, ELOOP);
  if (S_ISDIR(info.st_mode)) return base::PathError("open", path, EISDIR);
  if (!S_ISREG(info.st_mode)) {
    return base::Error(base::ErrorKind::kIo, "open " + path + ": not a regular file");
  }
  return base::Error(base::ErrorKind::kIo, "open " + path + ": the file has other names");
}

// The mode that open(2) gives a new file asked for with 0664. The umask is
// read from the kernel's status of the process, since umask(2) would change
// it for every thread while it is read; without that status the file stays
// private.
mode_t newFileMode() {
  base::Result<std::string> status = base::ReadFile("/proc/self/status");
  std::size_t at = status ? status->find("\nUmask:") : std::string::npos;
  unsigned mask = 0;
  if (at == std::string::npos || std::sscanf(status->c_str() + at + 7, "%o", &mask) != 1) {
    return 0600;
  }
  return 0664 & ~static_cast<mode_t>(mask);
}

constexpr std::string_view kTempSuffix = ".temp";
// Before kTempSuffix in a name of a download's own; mkostemps fills the X's in.
constexpr std::string_view kOwnTag = ".XXXXXX";

// The longest name the folder may hold; 255, the common limit, when the file
// system does not tell.
std::size_t nameMax(const std::filesystem::path& folder) {
  long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// The longest start of name within size bytes that ends between characters.
std::string_view characterPrefix(std::string_view name, std::size_t size) {
  std::size_t end = 0;
  while (end < name.size()) {
    std::size_t next = end + base::DecodeRune(name, end).size;
    if (next > size) break;
    end = next;
  }
  return name.substr(0, end);
}

// The temporary name of filePath with tag before ".temp", in the form
// tempFilePath gives.
base::Result<std::string> tempName(const std::string& filePath, std::string_view tag) {
  std::filesystem::path path(filePath);
  std::string name = path.filename().string();
  std::size_t limit = nameMax(path.parent_path());
  if (name.size() + tag.size() + kTempSuffix.size() <= limit) {
    return filePath + std::string(tag) + std::string(kTempSuffix);
  }
  if (name.size() > limit) return base::Fail(base::PathError("open", filePath, ENAMETOOLONG));
  // With the digest of the whole name, two long names that share the prefix
  // get temporary names of their own. An object named exactly like such a
  // temporary name still meets it, as the object "a.temp" meets the download
  // of "a": the check before the rename, that the name still leads to the
  // file written, keeps the data right then.
  base::Result<std::string> digest = base::Sha256(name);
  if (!digest) return base::Fail(digest.error());
  std::string tail = "." + base::HexLower(*digest) + std::string(tag) + std::string(kTempSuffix);
  std::size_t room = limit > tail.size() ? limit - tail.size() : 0;
  std::string folder = filePath.substr(0, filePath.size() - name.size());
  return folder + std::string(characterPrefix(name, room)) + tail;
}

}  // namespace

base::Result<std::string> tempFilePath(const std::string& filePath) {
  return tempName(filePath, "");
}

bool isOwnTempName(const std::string& filePath, std::string_view name) {
  base::Result<std::string> form = tempName(filePath, kOwnTag);
  if (!form) return false;
  const std::string own = std::filesystem::path(*form).filename().string();
  if (name.size() != own.size()) return false;
  // The six characters that mkostemps chose, just before the suffix.
  const std::size_t chosen = own.size() - kTempSuffix.size() - 6;
  for (std::size_t i = 0; i < own.size(); ++i) {
    const bool ours = i >= chosen && i < chosen + 6;
    if (ours ? !std::isalnum(static_cast<unsigned char>(name[i])) : name[i] != own[i]) {
      return false;
    }
  }
  return true;
}

tempFile::tempFile(std::string path, int fd, const struct stat& info)
    : path_(std::move(path)), fd_(fd), device_(info.st_dev), inode_(info.st_ino) {}

base::Result<tempFile> tempFile::create(const std::string& filePath) {
  base::Result<std::string> path = tempFilePath(filePath);
  if (!path) return base::Fail(path.error());
  // Made where a take-back sees it.
  const base::ExitCleanup::Making making;
  if (making.refused()) return base::Fail(base::PathError("open", *path, EINTR));
  int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Whatever holds the name is another's: a name of this download's own beside it.
    path = tempName(filePath, kOwnTag);
    if (!path) return base::Fail(path.error());
    fd = ::mkostemps(path->data(), static_cast<int>(kTempSuffix.size()), O_CLOEXEC);
  }
  if (fd < 0) return base::Fail(base::PathError("open", *path, errno));
  struct stat info {};
  ::fstat(fd, &info);
  // A new file: no other download holds it.
  ::flock(fd, LOCK_EX | LOCK_NB);
  tempFile file(*path, fd, info);
  file.cleanup_ = std::make_unique<base::ExitCleanup>(*path, fd);
  return file;
}

base::Result<tempFile> tempFile::reopen(const std::string& path) {
  // Non-blocking, so that a FIFO at that name cannot hold the open.
  int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::PathError("open", path, errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int err = errno;
    ::close(fd);
    return base::Fail(base::PathError("stat", path, err));
  }
  tempFile file(path, fd, info);
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return base::Fail(notPlainFile(path, info));
  // Where the file system keeps no such locks, none holds it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    return base::Fail(base::ErrorKind::kIo, "open " + path + ": another download holds it");
  }
  return file;
}

base::Result<void> tempFile::checkDestination(const std::string& filePath) {
  struct stat info {};
  if (::lstat(filePath.c_str(), &info) != 0) return {};
  // A folder is left to the rename, which refuses it.
  if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode) || S_ISDIR(info.st_mode)) return {};
  return base::Fail(base::ErrorKind::kIo,
                    fmt::format("zib: the destination {} is a {}, not a "
                                "regular file",
                                filePath, base::SpecialFileKind(info.st_mode)));
}

tempFile::tempFile(tempFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      device_(other.device_),
      inode_(other.inode_),
      cleanup_(std::move(other.cleanup_)) {}

tempFile& tempFile::operator=(tempFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    device_ = other.device_;
    inode_ = other.inode_;
    cleanup_ = std::move(other.cleanup_);
  }
  return *this;
}

tempFile::~tempFile() {
  if (fd_ >= 0) ::close(fd_);
}

base::Result<std::int64_t> tempFile::size() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return base::Fail(base::PathError("stat", path_, errno));
  return static_cast<std::int64_t>(info.st_size);
}

base::Result<void> tempFile::writeAt(std::string_view data, std::int64_t at) const {
  while (!data.empty()) {
    ssize_t n = ::pwrite(fd_, data.data(), data.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(base::PathError("write", path_, errno));
    data.remove_prefix(static_cast<std::size_t>(n));
    at += n;
  }
  return {};
}

base::Result<std::size_t> tempFile::readAt(std::span<char> buffer, std::int64_t at) const {
  while (true) {
    ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), at);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return base::Fail(base::PathError("read", path_, errno));
  }
}

bool tempFile::named() const {
  struct stat info {};
  return ::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
}

base::Result<void> tempFile::commit(const std::string& filePath) {
  if (::fchmod(fd_, newFileMode()) != 0) return base::Fail(base::PathError("chmod", path_, errno));
  // Renaming a link or another's file put there since would move it into the destination.
  if (!named()) {
    return base::Fail(base::ErrorKind::kIo,
                      fmt::format("rename {} {}: the name no longer leads to the downloaded file",
                                  path_, filePath));
  }
  if (base::Result<void> replaceable = checkDestination(filePath); !replaceable) {
    return replaceable;
  }
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return base::Fail(base::PathError("close", path_, errno));
  if (std::rename(path_.c_str(), filePath.c_str()) != 0) {
    return base::Fail(base::ErrorKind::kIo,
                      fmt::format("rename {} {}: {}", path_, filePath, base::ErrnoText(errno)));
  }
  return {};
}

void tempFile::keep() {
  if (cleanup_ != nullptr) cleanup_->Keep();
}

void tempFile::remove() {
  if (named()) ::unlink(path_.c_str());
}

}  // namespace zib
