#include "zibutil/lib/exit_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/interrupt_actions.h"

namespace zibutil {

struct ExitCleanup::Leftovers {
  char file[PATH_MAX] = {};  // "" when none
  dev_t device = 0;
  ino_t inode = 0;
  std::atomic<bool> kept{false};
  std::atomic<std::int64_t> size{0};  // what the run wrote to the file
  char folder[PATH_MAX] = {};         // the innermost made
  std::size_t folders = 0;

  void fill(const MadeFolders& made, const std::string& path, int fd) {
    kept.store(false);
    size.store(0);
    // A name the system cannot take was never made.
    folders = made.innermost.size() < sizeof folder ? made.count : 0;
    copy(folder, folders > 0 ? made.innermost : "");
    struct stat info {};
    const bool named = !path.empty() && path.size() < sizeof file && ::fstat(fd, &info) == 0;
    copy(file, named ? path : "");
    device = info.st_dev;
    inode = info.st_ino;
  }

  static void copy(char (&to)[PATH_MAX], const std::string& text) {
    std::memcpy(to, text.c_str(), text.size() + 1);
  }

  // Async-signal-safe.
  void takeBack() const {
    struct stat info {};
    // Only the file the run made, as long as it holds only what the run wrote.
    if (file[0] != '\0' && !kept.load() &&
        ::fstatat(AT_FDCWD, file, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == device &&
        info.st_ino == inode && info.st_size == size.load()) {
      ::unlink(file);
    }
    removeEmptyFolders(folder, folders);
  }
};

namespace {

// A slot is filled while kFilling, read by the handler while kReading and
// given back only from kReady, so that no handler ever reads it half made.
enum SlotState : int { kFree, kFilling, kReady, kReading };

struct Slot {
  std::atomic<int> state{kFree};
  ExitCleanup::Leftovers leftovers;
};

// A run holds a reporter and a checkpoint folder, and a process seldom runs
// more than one at a time.
std::array<Slot, 8> g_slots;

// Taking and giving back slots, and installing and putting back the handler.
std::mutex g_mu;
int g_holders = 0;
constinit base::InterruptActions g_actions;

void takeBackAll() {
  for (Slot& slot : g_slots) {
    int ready = kReady;
    if (!slot.state.compare_exchange_strong(ready, kReading)) continue;
    slot.leftovers.takeBack();
    slot.state.store(kReady);
  }
}

void onInterrupt(int signal) {
  const int saved = errno;
  g_actions.HandOn(signal, takeBackAll);
  errno = saved;
}

}  // namespace

ExitCleanup::ExitCleanup(MadeFolders folders) : ExitCleanup(std::move(folders), "", -1) {}

ExitCleanup::ExitCleanup(MadeFolders folders, const std::string& file, int fd) {
  if (folders.count == 0 && file.empty()) return;
  std::lock_guard lock(g_mu);
  for (std::size_t i = 0; i < g_slots.size() && slot_ < 0; ++i) {
    int free = kFree;
    if (g_slots[i].state.compare_exchange_strong(free, kFilling)) slot_ = static_cast<int>(i);
  }
  if (slot_ < 0) {
    unserved_ = std::make_unique<Leftovers>();
    leftovers_ = unserved_.get();
  } else {
    leftovers_ = &g_slots[static_cast<std::size_t>(slot_)].leftovers;
  }
  leftovers_->fill(folders, file, fd);
  if (slot_ < 0) return;
  g_slots[static_cast<std::size_t>(slot_)].state.store(kReady);
  if (g_holders++ == 0) g_actions.Install(onInterrupt);
}

ExitCleanup::~ExitCleanup() {
  if (leftovers_ == nullptr) return;
  // A handler that comes meanwhile takes back the same: each removal happens once.
  leftovers_->takeBack();
  if (slot_ < 0) return;
  std::lock_guard lock(g_mu);
  std::atomic<int>& state = g_slots[static_cast<std::size_t>(slot_)].state;
  // A handler on another thread reading the slot ends soon: it only removes.
  for (int ready = kReady; !state.compare_exchange_weak(ready, kFree); ready = kReady) {
    sched_yield();
  }
  if (--g_holders == 0) g_actions.PutBack();
}

void ExitCleanup::keep() {
  if (leftovers_ != nullptr) leftovers_->kept.store(true);
}

void ExitCleanup::wrote(std::int64_t bytes) {
  if (leftovers_ != nullptr) leftovers_->size.fetch_add(bytes);
}

}  // namespace zibutil
