/*
 * Carries a local run from its background steps to its cleanup, with each thread reporting through
 * a small locked object. A background step leaves its error in an ErrorSlot, which Wait polls
 * while it prints dots. A signal travels as one byte through a pipe to InterruptTask's thread,
 * which turns it into an exit status for its callback. RunEnd lets one thread sleep until that
 * status or the steps' outcome arrives.
 */
#include "vemocmd/local_run_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/clock.h"
#include "base/interrupt_actions.h"
#include "base/process.h"
#include "base/shell_quote.h"
#include "vemocmd/console/output.h"

namespace vemocmd {
namespace {

constexpr std::chrono::milliseconds kDotEvery{500};

// Where the signal handler reports an interrupt; -1 when no task listens.
std::atomic<int> g_interrupt_fd{-1};

// Runs in signal context, so it keeps to an atomic load and write, which are allowed there, and
// restores errno for the code it interrupted.
void OnInterrupt(int signal) {
  int fd = g_interrupt_fd.load();
  if (fd < 0) return;
  int saved = errno;
  char mark = static_cast<char>(signal);
  (void)!write(fd, &mark, 1);
  errno = saved;
}

// What Stop writes: no signal has this number.
constexpr char kStopMark = 0;

constinit base::InterruptActions g_actions;

}  // namespace

void ErrorSlot::Put(base::Error error) {
  std::lock_guard lock(mu_);
  if (!error_) error_ = std::move(error);
}

void ErrorSlot::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
}

// Taking the error empties the slot, so after Close a further call still returns true but yields
// nullopt.
bool ErrorSlot::TryTake(std::optional<base::Error>& error) {
  std::lock_guard lock(mu_);
  if (!error_ && !closed_) return false;
  error = std::move(error_);
  error_.reset();
  return true;
}

// The thread uses slot_ at once, so slot_ must stay declared before task_. Close follows Put,
// otherwise a poll between them could see a closed slot and miss the error.
BackgroundStep::BackgroundStep(std::function<base::Result<void>()> step)
    : task_([this, step = std::move(step)] {
        if (base::Result<void> done = step(); !done) slot_.Put(done.error());
        slot_.Close();
      }) {}

BackgroundStep::~BackgroundStep() {
  if (task_.joinable()) task_.join();
}

base::Result<void> BackgroundStep::Wait() {
  std::optional<base::Error> error;
  while (true) {
    base::CurrentClock().Sleep(kDotEvery);
    if (slot_.TryTake(error)) break;
    console::Write(".");
  }
  console::Write("!\n");
  task_.join();
  if (error) return base::Fail(std::move(*error));
  return {};
}

void killContainer(const std::string& id) {
  console::Info("Kill container " + console::Bracketed(id));
  base::ProcessSpec spec;
  spec.argv = {"bash", "-c", base::ShellJoin({"docker", "rm", "-f", id})};
  spec.out = base::ChildOutput::kCapture;
  (void)base::CurrentProcessRunner().Run(spec);
}

void RemoveConfigDir(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(dir, error);
}

void RunEnd::StepsEnded(base::Result<std::string> outcome) {
  std::lock_guard lock(mu_);
  outcome_ = std::move(outcome);
  changed_.notify_all();
}

void RunEnd::Interrupted(int status) {
  std::lock_guard lock(mu_);
  if (!interrupt_status_) interrupt_status_ = status;
  changed_.notify_all();
}

// A successful outcome alone does not wake the caller when steps_end_the_run is false; a failed
// one does.
void RunEnd::Wait(bool steps_end_the_run) {
  std::unique_lock lock(mu_);
  changed_.wait(
      lock, [&] { return interrupt_status_ || (outcome_ && (steps_end_the_run || !*outcome_)); });
}

std::optional<int> RunEnd::interrupt_status() {
  std::lock_guard lock(mu_);
  return interrupt_status_;
}

// Needs a reported outcome: Wait can also return on an interrupt while outcome_ is still unset.
base::Result<std::string> RunEnd::outcome() {
  std::lock_guard lock(mu_);
  return *outcome_;
}

// Each path or id is cleared once handled, so a second call does not remove it again. With `keep`
// the data directory's path stays in the state.
void RemoveAfterInterrupt(LocalRunState& state, bool keep) {
  std::lock_guard lock(state.mu);
  state.Interrupted = true;
  console::Write("\n");
  if (!state.ContainerId.empty()) {
    killContainer(state.ContainerId);
    state.ContainerId.clear();
  }
  if (!state.InitContainerDir.empty() && !keep) {
    std::error_code error;
    std::filesystem::remove_all(state.InitContainerDir, error);
    state.InitContainerDir.clear();
  }
  RemoveConfigDir(state.ConfigDir);
  state.ConfigDir.clear();
}

// The pipe must exist before the handler can write to it. A signal that lands before the thread
// starts waits in the pipe.
InterruptTask::InterruptTask(std::function<void(int status)> on_interrupt, int status)
    : on_interrupt_(std::move(on_interrupt)), status_(status) {
  if (pipe2(pipe_, O_CLOEXEC) != 0) return;
  g_interrupt_fd.store(pipe_[1]);
  g_actions.Install(OnInterrupt);
  task_ = std::thread([this] { Run(); });
}

InterruptTask::~InterruptTask() {
  Stop();
  if (pipe_[1] < 0) return;
  // The handlers go back before the descriptors close, so that OnInterrupt does not write to a
  // closed one.
  g_actions.PutBack();
  g_interrupt_fd.store(-1);
  close(pipe_[0]);
  close(pipe_[1]);
}

void InterruptTask::Stop() {
  if (!task_.joinable()) return;
  // Queued behind an interrupt that already came, so that one is still handled.
  char mark = kStopMark;
  (void)!write(pipe_[1], &mark, 1);
  task_.join();
}

// Handles one byte and ends. SIGTERM, number 15, gives status 143.
void InterruptTask::Run() {
  char mark = 0;
  while (read(pipe_[0], &mark, 1) < 0 && errno == EINTR) {
  }
  if (mark == kStopMark) return;
  // Ctrl-C ends the run as the command expects; another signal, as the shell reports its kill.
  on_interrupt_(mark == SIGINT ? status_ : 128 + mark);
}

}  // namespace vemocmd
