/*
 * Spawns a process with its standard output on a pipe and keeps the first line it prints. The
 * constructor blocks until that line is complete, the output ends or the time bound passes; Port
 * then parses the stored line. A failed start leaves pid_ at 0, which the destructor takes as
 * nothing to end.
 */
#include "fakes/loopback/spawn.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "wait_until.h"

namespace fakes::loopback {

SpawnedServer::SpawnedServer(std::vector<std::string> args, std::vector<std::string> env) {
  int out[2];
  if (pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv, envp;
  // The pointers refer to the strings' own storage, so args and env must stay unchanged until
  // posix_spawn returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    pid_ = 0;
  }
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, read reports end of file once the child exits without
  // printing a line.
  close(out[1]);
  // However slow the start, within a bound: a server that never prints fails
  // the test that waits for it instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  char c = 0;
  while (pid_ != 0 && c != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{.fd = out[0], .events = POLLIN, .revents = 0};
    const int polled = left.count() > 0 ? poll(&ready, 1, static_cast<int>(left.count())) : 0;
    // A signal only interrupted the wait; the time left is worked out anew on the next round.
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0 || read(out[0], &c, 1) != 1) break;
    if (c != '\n') line_ += c;
  }
  close(out[0]);
}

SpawnedServer::~SpawnedServer() {
  if (pid_ == 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Waits for the exit, so that no zombie process remains.
  waitpid(pid_, &status, 0);
}

int SpawnedServer::Port(const std::string& prefix) const {
  // The prefix must match at the very start: with prefix "ready on :", the line "ready on :4100"
  // gives 4100.
  if (line_.rfind(prefix, 0) != 0) return -1;
  return std::stoi(line_.substr(prefix.size()));
}

}  // namespace fakes::loopback
