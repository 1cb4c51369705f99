// Runs one of the tool's executables as a process: exit status and both streams.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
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
  int status;
  std::string out;
  std::string err;
};

// Where the program runs and what it reads: by default this process's
// directory and an empty standard input (nullopt: this process's own).
// `terminal` 1 or 2 puts that output on a pseudo-terminal instead of a file,
// in raw mode so that its bytes come back as the program wrote them.
struct SpawnOptions {
  std::string cwd = {};
  std::optional<std::string> input = std::string();
  int terminal = 0;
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

// `env` replaces or adds variables of this process's environment.
inline Process RunProgram(const std::string& binary, std::vector<std::string> args,
                          const std::map<std::string, std::string>& env = {},
                          const SpawnOptions& spawn = {}) {
  const auto tmp = std::filesystem::temp_directory_path();
  const std::string stem = "run_program_" + std::to_string(getpid());
  const auto in_path = tmp / (stem + ".in");
  const auto out_path = tmp / (stem + ".out");
  const auto err_path = tmp / (stem + ".err");

  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (!env.contains(entry.substr(0, entry.find('=')))) variables.push_back(entry);
  }
  for (const auto& [name, value] : env) variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int master = -1, slave = -1;
  if (spawn.terminal != 0) {
    termios raw{};
    cfmakeraw(&raw);
    EXPECT_EQ(openpty(&master, &slave, nullptr, &raw, nullptr), 0);
    posix_spawn_file_actions_adddup2(&actions, slave, spawn.terminal);
    posix_spawn_file_actions_addclose(&actions, master);
    posix_spawn_file_actions_addclose(&actions, slave);
  }
  for (const auto& [fd, path] : {std::pair{1, out_path}, std::pair{2, err_path}}) {
    if (fd != spawn.terminal) {
      posix_spawn_file_actions_addopen(&actions, fd, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    }
  }
  if (spawn.input) {
    std::ofstream(in_path) << *spawn.input;
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  }
  if (!spawn.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, spawn.cwd.c_str());
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid;
  int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << binary;
  std::string shown;
  if (spawn.terminal != 0) {
    close(slave);
    if (spawned == 0) shown = ReadTerminal(master);
    close(master);
  }
  int wait_status = 0;
  if (spawned == 0) waitpid(pid, &wait_status, 0);
  Process p{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1,
            spawn.terminal == 1 ? shown : ReadFile(out_path),
            spawn.terminal == 2 ? shown : ReadFile(err_path)};
  std::filesystem::remove(in_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return p;
}

}  // namespace
