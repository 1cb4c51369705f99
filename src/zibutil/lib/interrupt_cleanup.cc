#include "zibutil/lib/interrupt_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <utility>

namespace zibutil {
namespace {

// Every way a user or the system stops a run: Ctrl-C, kill, a closed terminal.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// The values the handler serves; a run holds a reporter and a checkpoint
// folder, and a process seldom runs more than one at a time.
std::array<std::atomic<const InterruptCleanup*>, 8> g_slots{};

// Installing and putting back, under one lock; never touched by the handler
// but for the actions found, which it puts back before it hands on.
std::mutex g_mu;
int g_holders = 0;
struct sigaction g_previous[std::size(kInterrupts)]{};
bool g_replaced[std::size(kInterrupts)]{};

void onInterrupt(int signal) {
  const int saved = errno;
  for (const auto& slot : g_slots) {
    if (const InterruptCleanup* cleanup = slot.load()) cleanup->run();
  }
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
    if (kInterrupts[i] == signal) ::sigaction(signal, &g_previous[i], nullptr);
  }
  // Blocked until this handler returns, then taken by the action found.
  ::raise(signal);
  errno = saved;
}

void install() {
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

void putBack() {
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
    if (g_replaced[i]) ::sigaction(kInterrupts[i], &g_previous[i], nullptr);
  }
}

}  // namespace

InterruptCleanup::InterruptCleanup(std::vector<std::string> folders, std::string file)
    : folders_(std::move(folders)), file_(std::move(file)) {
  for (const std::string& folder : folders_) folderTexts_.push_back(folder.c_str());
  folderTexts_.push_back(nullptr);
  if (folders_.empty() && file_.empty()) return;
  std::lock_guard lock(g_mu);
  for (std::size_t i = 0; i < g_slots.size(); ++i) {
    const InterruptCleanup* none = nullptr;
    if (g_slots[i].compare_exchange_strong(none, this)) {
      slot_ = static_cast<int>(i);
      break;
    }
  }
  if (slot_ >= 0 && g_holders++ == 0) install();
}

InterruptCleanup::~InterruptCleanup() {
  if (slot_ < 0) return;
  std::lock_guard lock(g_mu);
  g_slots[static_cast<std::size_t>(slot_)].store(nullptr);
  if (--g_holders == 0) putBack();
}

void InterruptCleanup::run() const {
  if (!file_.empty() && !keep_.load()) ::unlink(file_.c_str());
  // rmdir takes only an empty folder and never follows a link; a folder
  // already gone leaves its parents to try.
  for (const char* const* folder = folderTexts_.data(); *folder != nullptr; ++folder) {
    if (::rmdir(*folder) != 0 && errno != ENOENT) return;
  }
}

}  // namespace zibutil
