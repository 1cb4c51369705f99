// Runs the vemocmd executable as a process: exit status and both streams.
#pragma once

#include "build_paths/build_paths.h"
#include "cmd/run_program.h"

namespace {

// `env` replaces or adds variables of this process's environment.
inline Process RunVemocmd(std::vector<std::string> args,
                          const std::map<std::string, std::string>& env = {},
                          const SpawnOptions& spawn = {}) {
  return RunProgram(BinaryPath(VEMOCMD_PATH), std::move(args), env, spawn);
}

}  // namespace
