#include "base/exit_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/interrupt_actions.h"

namespace base {

struct ExitCleanup::Leftovers {
  char file[PATH_MAX] = {};  // "" when none
  dev_t device = 0;
  ino_t inode = 0;
  bool sized = false;  // only at the size the run wrote
  std::atomic<bool> kept{false};
  std::atomic<std::int64_t> size{0};  // what the run wrote to the file
  char folder[PATH_MAX] = {};         // the innermost made
  std::size_t folders = 0;

  // info: the file's status as made, when there is one.
  void fill(const MadeFolders& made, const std::string& path, const struct stat* info,
            bool sizeCounts) {
    kept.store(false);
    size.store(0);
    // A name the system cannot take was never made.
    folders = made.innermost.size() < sizeof folder ? made.count : 0;
    copy(folder, folders > 0 ? made.innermost : "");
    const bool named = info != nullptr && path.size() < sizeof file;
    copy(file, named ? path : "");
    device = named ? info->st_dev : 0;
    inode = named ? info->st_ino : 0;
    sized = sizeCounts;
  }

  static void copy(char (&to)[PATH_MAX], const std::string& text) {
    std::memcpy(to, text.c_str(), text.size() + 1);
  }

  // The rest are async-signal-safe.
  void takeBackFile() const {
    struct stat info {};
    // Only the file the run made, as long as it holds only what the run wrote.
    if (file[0] != '\0' && !kept.load() &&
        ::fstatat(AT_FDCWD, file, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == device &&
        info.st_ino == inode && (!sized || info.st_size == size.load())) {
      ::unlink(file);
    }
  }

  // Whether a folder went.
  bool takeBackFolders() const { return !kept.load() && RemoveEmptyFolders(folder, folders); }
};

namespace {

// A Slot is filled while kFilling, read by the handler while kReading and
// given back only from kReady, so that no handler ever reads it half made.
enum SlotState : int { kFree, kFilling, kReady, kReading };

}  // namespace

struct ExitCleanup::Slot {
  std::atomic<int> state{kFree};
  Leftovers leftovers;
};

namespace {

// A run holds a reporter, a checkpoint folder and a few files at a time;
// one with many transfers at once adds blocks.
struct Block {
  std::array<ExitCleanup::Slot, 8> slots;
  std::atomic<Block*> next{nullptr};
};

constinit Block g_first;

// Taking and giving back slots, adding blocks, and installing and putting
// back the handler; taken with the end signals held back on the thread, so
// that no handler waits on a thread that holds it.
std::mutex g_mu;
int g_holders = 0;
constinit InterruptActions g_actions{kEndSignals};
// Making brackets open now, and take-backs begun.
std::atomic<int> g_making{0};
std::atomic<int> g_ending{0};
// How long a take-back waits for the brackets open when it begins.
constexpr int kMostBracketWaitMs = 10000;

template <class Each>
void forEachSlot(Each each) {
  for (Block* block = &g_first; block != nullptr; block = block->next.load()) {
    for (ExitCleanup::Slot& slot : block->slots) each(slot);
  }
}

// HandOn runs one at a time.
void takeBackAll() {
  // The brackets are on other threads, which hold the signal back meanwhile.
  // The end of the last value waits for this handler under the lock that a
  // bracket may wait for: once the handler is being put back, no more. Nor
  // past a bound: a bracket held up by a lock of the thread this handler
  // stopped (the allocator's, say) would never end.
  for (int waited = 0; g_making.load() != 0 && g_actions.Installed() && waited < kMostBracketWaitMs;
       ++waited) {
    ::poll(nullptr, 0, 1);
  }
  std::size_t folders = 0;
  forEachSlot([&](ExitCleanup::Slot& slot) {
    int ready = kReady;
    if (!slot.state.compare_exchange_strong(ready, kReading)) return;
    slot.leftovers.takeBackFile();
    folders += slot.leftovers.folders;
  });
  // A folder that holds one of another value goes in a later round, after it.
  for (bool removed = true; removed && folders > 0; --folders) {
    removed = false;
    forEachSlot([&](ExitCleanup::Slot& slot) {
      if (slot.state.load() == kReading) removed = slot.leftovers.takeBackFolders() || removed;
    });
  }
  forEachSlot([](ExitCleanup::Slot& slot) {
    int reading = kReading;
    slot.state.compare_exchange_strong(reading, kReady);
  });
}

void onEndSignal(int signal) {
  const int saved = errno;
  g_ending.fetch_add(1);
  g_actions.HandOn(signal, takeBackAll);
  // The signal, raised again, ends the process as this returns, unless its action does not.
  g_ending.fetch_sub(1);
  errno = saved;
}

// A slot of its own for the calling run, in state kFilling.
ExitCleanup::Slot* takeSlot() {
  Block* last = nullptr;
  for (Block* block = &g_first; block != nullptr; block = block->next.load()) {
    for (ExitCleanup::Slot& slot : block->slots) {
      int free = kFree;
      if (slot.state.compare_exchange_strong(free, kFilling)) return &slot;
    }
    last = block;
  }
  auto* more = new Block;
  more->slots[0].state.store(kFilling);
  last->next.store(more);
  return &more->slots[0];
}

}  // namespace

ExitCleanup::ExitCleanup(MadeFolders folders) { hold(folders, "", nullptr, false); }

ExitCleanup::ExitCleanup(MadeFolders folders, const std::string& file, int fd) {
  struct stat info {};
  hold(folders, file, ::fstat(fd, &info) == 0 ? &info : nullptr, true);
}

ExitCleanup::ExitCleanup(const std::string& temporaryFile) {
  struct stat info {};
  const bool made = ::lstat(temporaryFile.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  hold({}, temporaryFile, made ? &info : nullptr, false);
}

void ExitCleanup::hold(const MadeFolders& folders, const std::string& file, const struct stat* info,
                       bool sized) {
  if (folders.count == 0 && (file.empty() || info == nullptr)) return;
  const BlockedSignals blocked(kEndSignals);
  std::lock_guard lock(g_mu);
  slot_ = takeSlot();
  slot_->leftovers.fill(folders, file, info, sized);
  slot_->state.store(kReady);
  if (g_holders++ == 0) g_actions.Install(onEndSignal);
}

ExitCleanup::~ExitCleanup() {
  if (slot_ == nullptr) return;
  // A handler that comes meanwhile takes back the same: each removal happens once.
  slot_->leftovers.takeBackFile();
  slot_->leftovers.takeBackFolders();
  const BlockedSignals blocked(kEndSignals);
  std::lock_guard lock(g_mu);
  // A handler reading the slot ends soon: it only removes.
  for (int ready = kReady; !slot_->state.compare_exchange_weak(ready, kFree); ready = kReady) {
    sched_yield();
  }
  if (--g_holders == 0) g_actions.PutBack();
}

ExitCleanup::Making::Making() : blocked_(kEndSignals) {
  // A take-back that begins from here on waits for the bracket; one begun before refuses it.
  g_making.fetch_add(1);
  refused_ = g_ending.load() != 0;
}

ExitCleanup::Making::~Making() { g_making.fetch_sub(1); }

void ExitCleanup::Keep() {
  if (slot_ != nullptr) slot_->leftovers.kept.store(true);
}

void ExitCleanup::Wrote(std::int64_t bytes) {
  if (slot_ != nullptr) slot_->leftovers.size.fetch_add(bytes);
}

}  // namespace base
