/*
 * Runs child processes through posix_spawnp and gathers what they write and how they ended.
 * SystemRunner::Run first routes each output stream to the null device or a pipe, then spawns the
 * child, lets Drain empty the pipes, and only then waits for the child's status.
 * CurrentProcessRunner reads one process-wide pointer, which starts at the system runner and which
 * ScopedProcessRunner swaps and restores. FakeProcessRunner starts no child: it records the spec
 * and answers from its handler.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/console.h"
#include "base/file.h"
#include "base/strconv.h"

extern char** environ;

namespace base {
namespace {

// Closes the descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Takes ownership of fd, closing the one held before; -1 stands for holding none.
  void Adopt(int fd) {
    Reset();
    fd_ = fd;
  }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// One pipe from the child, and where its bytes go.
struct Pipe {
  Fd read;
  Fd write;
  std::string* sink = nullptr;  // nullptr: on_output, else the console
  const std::function<void(std::string_view)>* on_output = nullptr;
};

Result<void> MakePipe(Pipe& pipe) {
  int fds[2];
  // Close-on-exec keeps both ends out of children that other threads spawn meanwhile. A write end
  // inherited there would hold the pipe open after this child ended, and Drain would go on
  // waiting.
  if (pipe2(fds, O_CLOEXEC) != 0) return Fail(ErrorKind::kIo, "pipe: " + ErrnoText(errno));
  pipe.read.Adopt(fds[0]);
  pipe.write.Adopt(fds[1]);
  return {};
}

// Copies everything the child writes until every pipe is closed.
void Drain(std::vector<Pipe*>& pipes) {
  // Entry i of polls belongs to pipes[i], so a finished entry is marked rather than erased.
  std::vector<pollfd> polls;
  for (Pipe* p : pipes) polls.push_back(pollfd{p->read.get(), POLLIN, 0});
  size_t open = polls.size();
  char buffer[16384];
  while (open > 0) {
    if (poll(polls.data(), polls.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (size_t i = 0; i < polls.size(); ++i) {
      if (polls[i].fd < 0 || polls[i].revents == 0) continue;
      ssize_t n = read(polls[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // poll skips a negative descriptor, so the closed pipe stays in the array without waking
        // the loop again. The descriptor itself is still owned and closed by its Pipe.
        polls[i].fd = -1;
        --open;
        continue;
      }
      if (pipes[i]->sink != nullptr) {
        pipes[i]->sink->append(buffer, static_cast<size_t>(n));
      } else if (pipes[i]->on_output != nullptr) {
        (*pipes[i]->on_output)(std::string_view(buffer, static_cast<size_t>(n)));
      } else {
        Out().write(buffer, n);
        Out().flush();
      }
    }
  }
}

class SystemRunner : public ProcessRunner {
 public:
  Result<ProcessResult> Run(const ProcessSpec& spec) override {
    if (spec.argv.empty()) return Fail(ErrorKind::kInvalidArgument, "exec: no command");
    ProcessResult result;
    Pipe out_pipe, err_pipe;
    // The sinks point into result, which has to stay in place until Drain returns.
    out_pipe.sink = spec.out == ChildOutput::kCapture ? &result.out : nullptr;
    err_pipe.sink = spec.err == ChildOutput::kCapture ? &result.err : nullptr;
    if (spec.out == ChildOutput::kStream && spec.on_output) out_pipe.on_output = &spec.on_output;
    // Both streams to the console share one pipe, so their order is kept.
    bool shared = spec.out == ChildOutput::kConsole && spec.err == ChildOutput::kConsole;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<Pipe*> pipes;
    auto route = [&](ChildOutput where, Pipe& pipe, int fd) -> Result<void> {
      if (where == ChildOutput::kDiscard) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
        return {};
      }
      // Standard output is routed first, so out_pipe already has its write end here. No second
      // pipe joins the list, and Drain reads the two streams as one.
      if (fd == STDERR_FILENO && shared) {
        posix_spawn_file_actions_adddup2(&actions, out_pipe.write.get(), fd);
        return {};
      }
      if (auto made = MakePipe(pipe); !made) return made;
      // This only records the action; the copy is made in the child at the spawn, so the write end
      // must stay open until then. The copy does not carry close-on-exec and so survives into the
      // new program.
      posix_spawn_file_actions_adddup2(&actions, pipe.write.get(), fd);
      pipes.push_back(&pipe);
      return {};
    };
    Result<void> routed = route(spec.out, out_pipe, STDOUT_FILENO);
    if (routed) routed = route(spec.err, err_pipe, STDERR_FILENO);
    if (!routed) {
      posix_spawn_file_actions_destroy(&actions);
      return Fail(routed.error());
    }

    std::vector<char*> argv;
    // The pointers borrow the strings of spec.argv, and the cast only meets the signature:
    // posix_spawnp does not change them.
    for (const std::string& arg : spec.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go before Drain: while one is open, the read end never reports
    // end of file.
    out_pipe.write.Reset();
    err_pipe.write.Reset();
    if (spawned != 0) {
      if (spawned == ENOENT) {
        return Fail(ErrorKind::kNotFound,
                    "exec: \"" + spec.argv[0] + "\": executable file not found in $PATH");
      }
      return Fail(ErrorKind::kIo, "fork/exec " + spec.argv[0] + ": " + ErrnoText(spawned));
    }

    // Draining comes before waiting, because a child that fills a pipe blocks in its write and
    // would not exit.
    Drain(pipes);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return Fail(ErrorKind::kIo, "wait: " + ErrnoText(errno));
    }
    // Without WUNTRACED, waitpid reports only a child that has ended, so one not ended by a signal
    // has an exit status.
    if (WIFSIGNALED(status)) {
      result.signal = WTERMSIG(status);
      result.exit_code = -1;
    } else {
      result.exit_code = WEXITSTATUS(status);
    }
    return result;
  }
};

// Returns the pointer by reference so that the scoped guard can replace it.
ProcessRunner*& RunnerInUse() {
  static ProcessRunner* current = &SystemProcessRunner();
  return current;
}

}  // namespace

std::string ProcessResult::StatusText() const {
  if (signal != 0) {
    const char* name = strsignal(signal);
    std::string text = name != nullptr ? name : "signal " + std::to_string(signal);
    text[0] = AsciiLower(text[0]);
    return "signal: " + text;
  }
  return "exit status " + std::to_string(exit_code);
}

ProcessRunner& SystemProcessRunner() {
  static SystemRunner runner;
  return runner;
}

ProcessRunner& CurrentProcessRunner() { return *RunnerInUse(); }

// Guards may nest, each remembering the runner it displaced, so they must end in the reverse order
// of their making.
ScopedProcessRunner::ScopedProcessRunner(ProcessRunner& runner) : previous_(RunnerInUse()) {
  RunnerInUse() = &runner;
}
ScopedProcessRunner::~ScopedProcessRunner() { RunnerInUse() = previous_; }

Result<ProcessResult> FakeProcessRunner::Run(const ProcessSpec& spec) {
  {
    // The lock covers only the recording; the handler runs without it and may itself call Run or
    // calls().
    std::lock_guard lock(mu_);
    calls_.push_back(spec);
  }
  if (handler_) return handler_(spec);
  return ProcessResult{};
}

std::vector<ProcessSpec> FakeProcessRunner::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

}  // namespace base
