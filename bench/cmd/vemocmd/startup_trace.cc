// Runs a program under single-stepping and prints, in the order they first
// run, the addresses of the code it executes, counted from where the program
// is loaded: the addresses of its link map (one line per 16-byte piece, in
// hex). scripts/startup-order turns them into the order in which the link
// places the program's functions.
//
//   cmd_vemocmd_startup_trace <program> [arguments...] > offsets
//
// The program's own output goes to /dev/null. Slow: a few seconds per
// hundred thousand instructions.
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>

namespace {

// The lowest address at which the program's file is mapped, or 0.
std::uintptr_t MappedAt(pid_t pid, const std::string& path) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::uintptr_t lowest = 0;
  for (std::string line; std::getline(maps, line);) {
    if (!line.ends_with(" " + path)) continue;
    const std::uintptr_t start = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
    if (lowest == 0 || start < lowest) lowest = start;
  }
  return lowest;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <program> [arguments...]\n", argv[0]);
    return 2;
  }
  char resolved[PATH_MAX];
  if (realpath(argv[1], resolved) == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  const std::string path = resolved;

  const pid_t pid = fork();
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(path.c_str(), argv + 1);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);  // stopped at the exec
  const std::uintptr_t base = MappedAt(pid, path);
  if (base == 0) {
    std::fprintf(stderr, "%s is not mapped in the traced process\n", path.c_str());
    return 1;
  }

  std::unordered_set<std::uintptr_t> seen;
  std::uint64_t steps = 0;
  while (ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr) == 0) {
    if (waitpid(pid, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) break;
    ++steps;
    user_regs_struct regs{};
    ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    if (regs.rip < base) continue;
    const std::uintptr_t piece = (regs.rip - base) & ~std::uintptr_t{15};
    if (piece < (std::uintptr_t{1} << 30) && seen.insert(piece).second) {
      std::printf("%zx\n", static_cast<size_t>(piece));
    }
  }
  std::fprintf(stderr, "%llu instructions, %zu pieces of the program's code\n",
               static_cast<unsigned long long>(steps), seen.size());
  return 0;
}
