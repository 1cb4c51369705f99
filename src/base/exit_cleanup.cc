#include "base/exit_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/interrupt_actions.h"

namespace base {
namespace {

// One folder a value holds, as it was made; never changed once published.
struct FolderNode {
  const FolderNode* next = nullptr;
  std::size_t depth = 0;
  std::string path;
};

}  // namespace

struct ExitCleanup::Leftovers {
  char file[PATH_MAX] = {};  // "" when none
  dev_t device = 0;
  ino_t inode = 0;
  bool sized = false;  // only at the size the run wrote
  std::atomic<bool> kept{false};
  std::atomic<std::int64_t> size{0};  // what the run wrote to the file
  // Newest first; every one no deeper than deepest, which grows before it is published.
  std::atomic<const FolderNode*> folders{nullptr};
  std::atomic<std::size_t> deepest{0};

  // info: the file's status as made, when there is one.
  void fill(const std::string& path, const struct stat* info, bool sizeCounts) {
    kept.store(false);
    size.store(0);
    // A name the system cannot take was never made.
    const bool named = info != nullptr && path.size() < sizeof file;
    std::memcpy(file, named ? path.c_str() : "", named ? path.size() + 1 : 1);
    device = named ? info->st_dev : 0;
    inode = named ? info->st_ino : 0;
    sized = sizeCounts;
  }

  void add(const MadeFolders& made) {
    for (const std::string& folder : made.folders) {
      auto* node = new FolderNode{nullptr, FolderDepth(folder), folder};
      for (std::size_t now = deepest.load();
           now < node->depth && !deepest.compare_exchange_weak(now, node->depth);) {
      }
      const FolderNode* head = folders.load();
      do {
        node->next = head;
      } while (!folders.compare_exchange_weak(head, node));
    }
  }

  // Once no handler reads the folders.
  void release() {
    for (const FolderNode* node = folders.exchange(nullptr); node != nullptr;) {
      delete std::exchange(node, node->next);
    }
    deepest.store(0);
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

  // The folders of that depth.
  void takeBackFolders(std::size_t depth) const {
    if (kept.load()) return;
    for (const FolderNode* node = folders.load(); node != nullptr; node = node->next) {
      if (node->depth == depth) ::rmdir(node->path.c_str());
    }
  }
};

namespace {

// A Slot is filled and emptied in kFilling, read by the handler in kReading
// and taken only from kFree or kReady, so that no handler ever reads it half
// made or given back.
enum SlotState : int { kFree, kFilling, kReady, kReading };

}  // namespace

struct ExitCleanup::Slot {
  std::atomic<int> state{kFree};
  Leftovers leftovers;
};

namespace {

// A run holds a reporter, a checkpoint folder, its download folders and a
// few files at a time; one with many transfers at once adds blocks.
struct Block {
  std::array<ExitCleanup::Slot, 8> slots;
  std::atomic<Block*> next{nullptr};
};

constinit Block g_first;

// Adding blocks and installing the handler; never taken by the handler.
std::mutex g_mu;
std::atomic<bool> g_installed{false};
constinit InterruptActions g_actions{kEndSignals};
// Making brackets open now, and take-backs begun.
std::atomic<int> g_making{0};
std::atomic<int> g_ending{0};

template <class Each>
void forEachSlot(Each each) {
  for (Block* block = &g_first; block != nullptr; block = block->next.load()) {
    for (ExitCleanup::Slot& slot : block->slots) each(slot);
  }
}

// HandOn runs one at a time.
void takeBackAll() {
  // The brackets are on other threads, which hold the signal back meanwhile.
  // Not past a bound: a bracket held up by a lock of the thread this handler
  // stopped (the allocator's, say) would never end.
  Clock& clock = CurrentClock();
  const auto until = clock.Steady() + ExitCleanup::kMostBracketWait;
  while (g_making.load() != 0 && clock.Steady() < until) ::poll(nullptr, 0, 1);
  std::size_t deepest = 0;
  forEachSlot([&](ExitCleanup::Slot& slot) {
    int ready = kReady;
    if (!slot.state.compare_exchange_strong(ready, kReading)) return;
    slot.leftovers.takeBackFile();
    deepest = std::max(deepest, slot.leftovers.deepest.load());
  });
  // A folder that holds one of another value goes after it.
  for (std::size_t depth = deepest; depth > 0; --depth) {
    forEachSlot([&](ExitCleanup::Slot& slot) {
      if (slot.state.load() == kReading) slot.leftovers.takeBackFolders(depth);
    });
  }
  forEachSlot([](ExitCleanup::Slot& slot) {
    int reading = kReading;
    slot.state.compare_exchange_strong(reading, kReady);
  });
}

void onEndSignal(int signal, siginfo_t* info, void* context) {
  const int saved = errno;
  g_ending.fetch_add(1);
  g_actions.HandOn(signal, info, context, takeBackAll);
  // The signal, raised again, ends the process as this returns, unless its action does not.
  g_ending.fetch_sub(1);
  errno = saved;
}

// Before anything is made that a take-back would take.
void installOnce() {
  if (g_installed.load()) return;
  std::lock_guard lock(g_mu);
  if (g_installed.load()) return;
  // The handler reads the clock in force: set up before it can run.
  CurrentClock();
  g_actions.Install(onEndSignal);
  g_installed.store(true);
}

// A slot of its own for the calling run, in state kFilling.
ExitCleanup::Slot* takeSlot() {
  std::lock_guard lock(g_mu);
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

ExitCleanup::ExitCleanup(const MadeFolders& folders) { hold(folders, "", nullptr, false); }

ExitCleanup::ExitCleanup(const MadeFolders& folders, const std::string& file, int fd) {
  struct stat info {};
  hold(folders, file, ::fstat(fd, &info) == 0 ? &info : nullptr, true);
}

ExitCleanup::ExitCleanup(const std::string& temporaryFile, int fd) {
  struct stat info {};
  const bool made = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  hold({}, temporaryFile, made ? &info : nullptr, false);
}

void ExitCleanup::hold(const MadeFolders& folders, const std::string& file, const struct stat* info,
                       bool sized) {
  installOnce();
  slot_ = takeSlot();
  slot_->leftovers.fill(file, info, sized);
  slot_->leftovers.add(folders);
  slot_->state.store(kReady);
}

ExitCleanup::~ExitCleanup() {
  Leftovers& left = slot_->leftovers;
  // A handler that comes meanwhile takes back the same: each removal happens once.
  left.takeBackFile();
  for (std::size_t depth = left.deepest.load(); depth > 0; --depth) left.takeBackFolders(depth);
  // A handler reading the slot ends soon: it only removes.
  for (int ready = kReady; !slot_->state.compare_exchange_weak(ready, kFilling); ready = kReady) {
    sched_yield();
  }
  left.release();
  slot_->state.store(kFree);
}

ExitCleanup::Making::Making() : blocked_(kEndSignals) {
  installOnce();
  // A take-back that begins from here on waits for the bracket; one begun before refuses it.
  g_making.fetch_add(1);
  refused_ = g_ending.load() != 0;
}

ExitCleanup::Making::~Making() { g_making.fetch_sub(1); }

void ExitCleanup::Add(const MadeFolders& folders) { slot_->leftovers.add(folders); }

void ExitCleanup::Keep() { slot_->leftovers.kept.store(true); }

void ExitCleanup::Wrote(std::int64_t bytes) { slot_->leftovers.size.fetch_add(bytes); }

}  // namespace base
