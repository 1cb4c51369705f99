/*
 * Spawns a program, reads the first line it prints through a pipe and takes the port from it; the
 * destructor ends and reaps the process.
 */
#include "fakes/zib/child.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace fakes::zib {

Child::Child(const std::string& binary, const std::string& access_id,
             const std::string& access_key) {
  int out[2];
  if (pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {binary, "--port", "0", "--access-id", access_id};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string key = "VEMO_FAKE_ACCESS_KEY=" + access_key;
  // The child gets this one variable and nothing else of the parent's environment.
  char* envp[] = {key.data(), nullptr};
  int spawned = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end still open, the read loop below would never see end of file if the
  // child died before its first newline.
  close(out[1]);
  if (spawned != 0) {
    pid_ = -1;
    close(out[0]);
    return;
  }
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') banner_ += c;
  close(out[0]);
  size_t colon = banner_.rfind(':');
  if (colon != std::string::npos) port_ = std::atoi(banner_.c_str() + colon + 1);
}

Child::~Child() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

}  // namespace fakes::zib
