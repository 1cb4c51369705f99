// Runs one of the tool's executables as a process: exit status and both streams.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
struct SpawnOptions {
  std::string cwd = {};
  std::optional<std::string> input = std::string();
};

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
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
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
  int wait_status = 0;
  if (spawned == 0) waitpid(pid, &wait_status, 0);
  Process p{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, ReadFile(out_path),
            ReadFile(err_path)};
  std::filesystem::remove(in_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return p;
}

}  // namespace
