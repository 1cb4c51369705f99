// What a test reads of a forked child that it drives with signals: whether
// one of its threads is inside the handler of a signal, and what it reports
// through a pipe up to its end.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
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

// What the child reports, up to its end; "" after a bound far above any need.
inline std::string ReadToEnd(int fd) {
  std::string read_so_far;
  pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
  while (poll(&ready, 1, static_cast<int>(kWaitBound.count() * 1000)) == 1) {
    char c;
    if (read(fd, &c, 1) != 1) return read_so_far;
    read_so_far += c;
  }
  return "";
}
