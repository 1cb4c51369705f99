// What a test reads of a forked child that it drives with signals: whether
// one of its threads is inside the handler of a signal, what it reports
// through a pipe up to its end, and how it ended. Each wait has a bound far
// above any need, and a child still there after it is killed: a hang fails.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "wait_until.h"

// Whether the thread holds signal back now, as it does inside its handler,
// or is gone.
inline bool HoldsBackOrIsGone(pid_t pid, pid_t tid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/status");
  if (!status) return true;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigBlk:")) {
      return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) != 0;
    }
  }
  return true;
}

// What the child reports up to its end; nullopt when it did not end in time.
inline std::optional<std::string> ReadToEnd(int fd) {
  std::string read_so_far;
  pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
  while (poll(&ready, 1, static_cast<int>(kWaitBound.count() * 1000)) == 1) {
    char c;
    if (read(fd, &c, 1) != 1) return read_so_far;
    read_so_far += c;
  }
  return std::nullopt;
}

// Whether the child has not ended; it is not reaped either way.
inline bool StillRuns(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

// The child's wait status once it ends; nullopt, with the child killed and
// reaped, when it is still there after the bound.
inline std::optional<int> EndOf(pid_t pid) {
  int status = 0;
  if (WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; })) return status;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return std::nullopt;
}
