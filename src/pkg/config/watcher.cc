#include "pkg/config/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>

#include "base/file.h"

namespace config {
namespace {

// The changes a file watcher reports: writes, attribute changes, creation,
// removal and renames.
constexpr std::uint32_t kMask = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_MOVED_FROM | IN_MOVED_TO;

class InotifyWatcher : public FileWatcher {
 public:
  InotifyWatcher(int fd, int wake) : fd_(fd), wake_(wake) {}
  ~InotifyWatcher() override {
    close(fd_);
    close(wake_);
  }

  base::Result<void> Add(const std::string& path) override {
    if (inotify_add_watch(fd_, path.c_str(), kMask) < 0) {
      return base::Fail(errno == ENOENT ? base::ErrorKind::kNotFound : base::ErrorKind::kIo,
                        base::ErrnoText(errno));
    }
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
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_Q_OVERFLOW) != 0) {
          pending_.push_back({WatchNotice::kError, false, "queue or buffer overflow"});
        } else if ((event->mask & kMask) != 0) {
          pending_.push_back({WatchNotice::kEvent, (event->mask & IN_MODIFY) != 0, ""});
        }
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
  int fd_;
  int wake_;
  // Touched only by the thread in Next.
  bool closed_ = false;
  std::deque<WatchNotice> pending_;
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
