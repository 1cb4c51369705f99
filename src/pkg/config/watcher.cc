#include "pkg/config/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/file.h"

namespace config {
namespace {

// What a folder watch reports: a file closed after writing, and entries
// created or renamed into the folder. Attribute changes and removals are no
// writes and are left out; a removed file comes back through its creation.
constexpr std::uint32_t kFolderMask = IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;
// The events after which the named entry holds a whole file.
constexpr std::uint32_t kWhole = IN_CLOSE_WRITE | IN_MOVED_TO;

// A name in a watched folder.
struct Entry {
  int wd = -1;
  std::string name;
};

bool IsLink(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

base::Error WatchError(int err) {
  return base::Error(err == ENOENT ? base::ErrorKind::kNotFound : base::ErrorKind::kIo,
                     base::ErrnoText(err));
}

class InotifyWatcher : public FileWatcher {
 public:
  InotifyWatcher(int fd, int wake) : fd_(fd), wake_(wake) {}
  ~InotifyWatcher() override {
    close(fd_);
    close(wake_);
  }

  base::Result<void> Add(const std::string& path) override {
    std::lock_guard lock(mu_);
    base::Result<Entry> named = Watch(path);
    if (!named) return base::Fail(named.error());
    path_ = path;
    named_ = *named;
    base::Result<bool> followed = Follow();
    if (!followed) return base::Fail(followed.error());
    return {};
  }

  WatchNotice Next() override {
    while (pending_.empty()) {
      if (closed_) return {};
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return {WatchNotice::kError, false, base::ErrnoText(errno)};
      }
      if (fds[1].revents != 0) {
        closed_ = true;
        return {};
      }
      alignas(inotify_event) char buffer[4096];
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return {WatchNotice::kError, false, base::ErrnoText(errno)};
      }
      std::lock_guard lock(mu_);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        Translate(*event);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    WatchNotice notice = std::move(pending_.front());
    pending_.pop_front();
    return notice;
  }

  void Close() override {
    const std::uint64_t one = 1;
    // The counter only fails when full, and then it already wakes the reader.
    [[maybe_unused]] ssize_t written = write(wake_, &one, sizeof one);
  }

 private:
  // Watches the folder of the path for the path's last name.
  base::Result<Entry> Watch(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    int wd = inotify_add_watch(fd_, folder.c_str(), kFolderMask);
    if (wd < 0) return base::Fail(WatchError(errno));
    return Entry{wd, path.filename().string()};
  }

  // Resolves the path's links again and, when it now leads to another file,
  // watches that file's folder instead of the old one. True when it moved.
  base::Result<bool> Follow() {
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(path_, error);
    if (error) return base::Fail(WatchError(error.value()));
    if (real == real_) return false;
    base::Result<Entry> target = Watch(real);
    if (!target) return base::Fail(target.error());
    if (target_.wd != named_.wd && target_.wd != target->wd && target_.wd >= 0) {
      inotify_rm_watch(fd_, target_.wd);
    }
    real_ = std::move(real);
    target_ = std::move(*target);
    return true;
  }

  void Translate(const inotify_event& event) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      pending_.push_back({WatchNotice::kError, false, "queue or buffer overflow"});
      return;
    }
    const std::string_view name = event.len > 0 ? std::string_view(event.name) : "";
    const bool named = event.wd == named_.wd && name == named_.name;
    const bool ours = named || (event.wd == target_.wd && name == target_.name);
    bool write = ours && (event.mask & kWhole) != 0;
    // A rename on the way may have swapped a link; a link made at the path is
    // whole when made, where a file made there is read once its writer closes it.
    if ((event.mask & IN_MOVED_TO) != 0 || (named && (event.mask & IN_CREATE) != 0)) {
      base::Result<bool> moved = Follow();
      if (!moved) {
        // The path leads nowhere for now; what comes to it next is seen.
        if (moved.error().kind() != base::ErrorKind::kNotFound) {
          pending_.push_back({WatchNotice::kError, false, moved.error().message()});
        }
      } else if (*moved && ((event.mask & IN_MOVED_TO) != 0 || IsLink(path_))) {
        write = true;
      }
    }
    if (ours || write) pending_.push_back({WatchNotice::kEvent, write, ""});
  }

  int fd_;
  int wake_;
  // Touched only by the thread in Next.
  bool closed_ = false;
  std::deque<WatchNotice> pending_;

  std::mutex mu_;  // guards what Add sets: the path and the two watched names
  std::string path_;
  Entry named_;                 // the path's own name in its folder
  std::filesystem::path real_;  // the file the path leads to
  Entry target_;                // that file's name in its folder
};

}  // namespace

base::Result<std::unique_ptr<FileWatcher>> NewInotifyWatcher() {
  int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return base::Fail(base::ErrorKind::kIo, base::ErrnoText(errno));
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    int err = errno;
    close(fd);
    return base::Fail(base::ErrorKind::kIo, base::ErrnoText(err));
  }
  return std::make_unique<InotifyWatcher>(fd, wake);
}

}  // namespace config
