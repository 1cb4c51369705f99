// Runs one of the tool's executables as a process: exit status and both streams.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "read_file.h"

extern char** environ;

namespace {

struct Process {
  int status;  // -1 when a signal ended it
  std::string out;
  std::string err;
  int signal = 0;  // the signal that ended it
};

// Where the program's standard output goes: a file read back afterwards,
// /dev/full (every write fails with ENOSPC), nowhere (the descriptor closed),
// or a pipe whose reader has gone (a write raises SIGPIPE, in its default
// action, as for "zibutil ... | true").
enum class Output { kCaptured, kFull, kClosed, kPipeWithoutReader };

// The outputs that take no write, each with the line the tools end with there.
struct UnwritableOutput {
  Output out;
  std::string err;
};
inline std::vector<UnwritableOutput> UnwritableOutputs() {
  return {{Output::kFull, "write /dev/stdout: no space left on device\n"},
          {Output::kClosed, "write /dev/stdout: bad file descriptor\n"}};
}

// Where the program runs and what it reads: by default this process's
// directory and an empty standard input (nullopt: this process's own).
// `bounded` kills it (status -1) once it runs for a minute or holds more than
// 512 MiB, so that a read without end fails the test instead of hanging it or
// filling the machine's memory. `terminal` 1 or 2 puts that output on a
// pseudo-terminal instead, in raw mode so that its bytes come back as the
// program wrote them, `columns` wide (0: a terminal that does not tell).
struct SpawnOptions {
  std::string cwd = {};
  std::optional<std::string> input = std::string();
  Output out = Output::kCaptured;
  bool bounded = false;
  int terminal = 0;
  unsigned short columns = 0;
};

// Everything the program writes to the terminal, up to its end.
inline std::string ReadTerminal(int master) {
  std::string bytes;
  char chunk[65536];
  while (true) {
    const ssize_t got = read(master, chunk, sizeof chunk);
    if (got > 0) {
      bytes.append(chunk, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      // EIO: every end of the terminal's other side is closed.
      return bytes;
    }
  }
}

// Waits for the child; with `bounded`, kills it past the bounds above.
inline int WaitForProgram(pid_t pid, bool bounded,
                          std::chrono::seconds bound = std::chrono::minutes(1)) {
  int wait_status = 0;
  if (!bounded) {
    waitpid(pid, &wait_status, 0);
    return wait_status;
  }
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const long page = sysconf(_SC_PAGESIZE);
  while (waitpid(pid, &wait_status, WNOHANG) == 0) {
    long pages = 0, resident = 0;
    std::ifstream("/proc/" + std::to_string(pid) + "/statm") >> pages >> resident;
    const bool huge = resident * page > (512L << 20);
    if (huge || std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "killed "
                    << (huge ? "holding more than 512 MiB"
                             : "after " + std::to_string(bound.count()) + " s");
      kill(pid, SIGKILL);
      waitpid(pid, &wait_status, 0);
      break;
    }
    usleep(2000);
  }
  return wait_status;
}

// This process's environment with `env` replacing or adding variables.
inline std::vector<std::string> ProgramEnvironment(const std::map<std::string, std::string>& env) {
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (!env.contains(entry.substr(0, entry.find('=')))) variables.push_back(entry);
  }
  for (const auto& [name, value] : env) variables.push_back(name + "=" + value);
  return variables;
}

// The null-ended pointers that exec takes, into `texts`.
inline std::vector<char*> ExecVector(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// `env` replaces or adds variables of this process's environment.
inline Process RunProgram(const std::string& binary, std::vector<std::string> args,
                          const std::map<std::string, std::string>& env = {},
                          const SpawnOptions& spawn = {}) {
  const auto tmp = std::filesystem::temp_directory_path();
  const std::string stem = "run_program_" + std::to_string(getpid());
  const auto in_path = tmp / (stem + ".in");
  const auto out_path = tmp / (stem + ".out");
  const auto err_path = tmp / (stem + ".err");

  std::vector<std::string> variables = ProgramEnvironment(env);
  std::vector<char*> envp = ExecVector(variables);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int master = -1, slave = -1, pipe_writer = -1;
  if (spawn.terminal != 0) {
    termios raw{};
    cfmakeraw(&raw);
    winsize size{.ws_row = 24, .ws_col = spawn.columns, .ws_xpixel = 0, .ws_ypixel = 0};
    EXPECT_EQ(openpty(&master, &slave, nullptr, &raw, spawn.columns > 0 ? &size : nullptr), 0);
    posix_spawn_file_actions_adddup2(&actions, slave, spawn.terminal);
    posix_spawn_file_actions_addclose(&actions, master);
    posix_spawn_file_actions_addclose(&actions, slave);
  }
  if (spawn.terminal == 1) {
    // Standard output is the terminal's.
  } else if (spawn.out == Output::kCaptured) {
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  } else if (spawn.out == Output::kFull) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  } else if (spawn.out == Output::kPipeWithoutReader) {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    pipe_writer = ends[1];
  } else {
    posix_spawn_file_actions_addclose(&actions, 1);
  }
  if (spawn.terminal != 2) {
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  }
  if (spawn.input) {
    std::ofstream(in_path) << *spawn.input;
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  }
  if (!spawn.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, spawn.cwd.c_str());
  args.insert(args.begin(), binary);
  std::vector<char*> argv = ExecVector(args);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (pipe_writer >= 0) {
    // SIGPIPE in its default action, even where this process ignores it.
    sigset_t pipes;
    sigemptyset(&pipes);
    sigaddset(&pipes, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  }
  pid_t pid;
  int spawned = posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_writer >= 0) close(pipe_writer);
  EXPECT_EQ(spawned, 0) << binary;
  std::string shown;
  if (spawn.terminal != 0) {
    close(slave);
    if (spawned == 0) shown = ReadTerminal(master);
    close(master);
  }
  const int wait_status = spawned == 0 ? WaitForProgram(pid, spawn.bounded) : 0;
  Process p{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1,
            spawn.terminal == 1 ? shown : ReadFile(out_path),
            spawn.terminal == 2 ? shown : ReadFile(err_path),
            WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0};
  std::filesystem::remove(in_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return p;
}

// A program left running while the test acts on it: its standard input is
// a pipe that the test holds open, so that it waits at a question until
// answered or signalled; both of its outputs go to one file, read as it grows
// (or standard output to a terminal, StartTerminal).
struct RunningProgram {
  pid_t pid = -1;
  int input = -1;  // the end to write to
  std::filesystem::path output;
  // Started on a terminal: its side to read from, and what came of it so far.
  int terminal = -1;
  std::string shown;

  std::string OutputSoFar() const { return ReadFile(output); }
  // What reached the terminal up to now.
  const std::string& ShownSoFar() {
    char chunk[65536];
    for (ssize_t got; (got = read(terminal, chunk, sizeof chunk)) > 0;) {
      shown.append(chunk, static_cast<size_t>(got));
    }
    return shown;
  }
};

// Standard output on a pseudo-terminal `columns` wide, as a terminal is by
// default: it echoes what is typed and ends each line it shows with a
// carriage return. With `typed` standard input is that terminal too, and
// what the test writes to the program's input is typed there. Standard error
// goes to the file.
struct StartTerminal {
  unsigned short columns = 80;
  bool typed = false;
  // With `typed`: typed before the program starts, so that the terminal
  // echoes it, line ends and all, before anything the program writes. Its
  // echo is the start of `shown`.
  std::string typed_ahead = {};
};

inline RunningProgram StartProgram(const std::string& binary, std::vector<std::string> args,
                                   const std::map<std::string, std::string>& env,
                                   const std::string& cwd,
                                   std::optional<StartTerminal> terminal = std::nullopt) {
  RunningProgram program;
  program.output = std::filesystem::temp_directory_path() /
                   ("start_program_" + std::to_string(getpid()) + ".out");
  int master = -1, slave = -1;
  if (terminal) {
    winsize size{.ws_row = 50, .ws_col = terminal->columns, .ws_xpixel = 0, .ws_ypixel = 0};
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    for (int fd : {master, slave}) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  const bool typed = terminal && terminal->typed;
  int pipe_ends[2] = {-1, -1};
  if (typed) {
    program.input = fcntl(master, F_DUPFD_CLOEXEC, 0);
    const std::string& ahead = terminal->typed_ahead;
    EXPECT_EQ(write(master, ahead.data(), ahead.size()), static_cast<ssize_t>(ahead.size()));
    // The terminal's echo, each line end as its carriage return and line end.
    std::string echo;
    for (char c : ahead) echo += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (program.shown.size() < echo.size() && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{.fd = master, .events = POLLIN, .revents = 0};
      char chunk[256];
      const ssize_t got = poll(&ready, 1, 100) > 0 ? read(master, chunk, sizeof chunk) : 0;
      if (got > 0) program.shown.append(chunk, static_cast<size_t>(got));
    }
    EXPECT_EQ(program.shown, echo) << "the echo of what was typed ahead";
  } else {
    EXPECT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    program.input = pipe_ends[1];
  }
  std::vector<std::string> variables = ProgramEnvironment(env);
  std::vector<char*> envp = ExecVector(variables);
  args.insert(args.begin(), binary);
  std::vector<char*> argv = ExecVector(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, typed ? slave : pipe_ends[0], 0);
  posix_spawn_file_actions_addopen(&actions, terminal ? 2 : 1, program.output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (terminal) {
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // The interrupts that the test sends reach it as they reach a program started
  // from a terminal, even when this process was started ignoring them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t interrupts;
  sigemptyset(&interrupts);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signal);
  posix_spawnattr_setsigdefault(&attributes, &interrupts);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  EXPECT_EQ(
      posix_spawn(&program.pid, binary.c_str(), &actions, &attributes, argv.data(), envp.data()), 0)
      << binary;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_ends[0] >= 0) close(pipe_ends[0]);
  if (terminal) {
    close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    program.terminal = master;
  }
  return program;
}

// Closes its input and waits for its end, killing it (and failing the test)
// past two minutes; the wait status. What a terminal got is in `shown`.
inline int EndProgram(RunningProgram& program) {
  close(program.input);
  const int status = WaitForProgram(program.pid, true, std::chrono::minutes(2));
  if (program.terminal >= 0) {
    program.ShownSoFar();
    close(program.terminal);
  }
  std::filesystem::remove(program.output);
  return status;
}

}  // namespace
