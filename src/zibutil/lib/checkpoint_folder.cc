#include "zibutil/lib/checkpoint_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <string_view>
#include <utility>

#include "zib/checkpoint.h"
#include "zibutil/lib/transfer_engine.h"

namespace zibutil {
namespace {

// Every way a user or the system stops a run: Ctrl-C, kill, a closed terminal.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// The folders an interrupt takes back, innermost first and ending in null;
// null while no value holds the handlers.
std::atomic<const char* const*> g_made{nullptr};
// What the holder found for each signal, and whether it put its handler there.
struct sigaction g_previous[std::size(kInterrupts)]{};
bool g_replaced[std::size(kInterrupts)]{};

// Async-signal-safe: rmdir takes only an empty folder and never follows a
// link; a folder already gone leaves its parents to try.
void removeEmpty(const char* const* dirs) {
  for (; *dirs != nullptr; ++dirs) {
    if (::rmdir(*dirs) != 0 && errno != ENOENT) return;
  }
}

void onInterrupt(int signal) {
  const int saved = errno;
  if (const char* const* made = g_made.load()) removeEmpty(made);
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
    if (kInterrupts[i] == signal) ::sigaction(signal, &g_previous[i], nullptr);
  }
  // Blocked until this handler returns, then taken by the action found.
  ::raise(signal);
  errno = saved;
}

}  // namespace

CheckpointFolder::CheckpointFolder(std::string path, std::vector<std::string> made)
    : path_(std::move(path)), made_(made.rbegin(), made.rend()) {
  for (const std::string& dir : made_) madeTexts_.push_back(dir.c_str());
  madeTexts_.push_back(nullptr);
  const char* const* none = nullptr;
  if (made_.empty() || !g_made.compare_exchange_strong(none, madeTexts_.data())) return;
  holdsHandlers_ = true;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
    const bool read = ::sigaction(kInterrupts[i], nullptr, &g_previous[i]) == 0;
    g_replaced[i] =
        read && ((g_previous[i].sa_flags & SA_SIGINFO) != 0 || g_previous[i].sa_handler != SIG_IGN);
    if (g_replaced[i]) ::sigaction(kInterrupts[i], &action, nullptr);
  }
}

CheckpointFolder::~CheckpointFolder() {
  if (holdsHandlers_) {
    for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
      if (g_replaced[i]) ::sigaction(kInterrupts[i], &g_previous[i], nullptr);
    }
    g_made.store(nullptr);
  }
  removeEmpty(madeTexts_.data());
}

void CheckpointFolder::removeCheckpoints() const {
  // Without its trailing "/" a link is no folder to open.
  const std::string dir = cleanPath(path_);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* entries = ::fdopendir(fd);
  if (entries == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> checkpoints;
  bool onlyCheckpoints = true;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (!zib::isCpFileName(name) || ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
      onlyCheckpoints = false;
      break;
    }
    checkpoints.emplace_back(name);
  }
  if (onlyCheckpoints) {
    for (const std::string& name : checkpoints) ::unlinkat(fd, name.c_str(), 0);
  }
  ::closedir(entries);
  if (onlyCheckpoints) ::rmdir(dir.c_str());
}

}  // namespace zibutil
