#include "base/exit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/file.h"

namespace base {
namespace {

std::function<void(int)>& Handler() {
  static std::function<void(int)> handler;
  return handler;
}

struct Flushes {
  std::mutex mu;
  std::vector<std::function<void()>> functions;
};

Flushes& AtExitFunctions() {
  static Flushes* flushes = new Flushes;  // never destroyed: Exit may run at any time
  return *flushes;
}

}  // namespace

void AtExit(std::function<void()> flush) {
  Flushes& flushes = AtExitFunctions();
  std::lock_guard lock(flushes.mu);
  flushes.functions.push_back(std::move(flush));
}

void Exit(int status) {
  Out().flush();
  Err().flush();
  if (Handler()) Handler()(status);
  // Output lost to a full disk or a closed descriptor fails the run; a run
  // that failed already keeps its status. A broken pipe has ended the process
  // by SIGPIPE before (where SIGPIPE is ignored, the run ends as it stands).
  if (const int err = FlushStandardOutput(); err != 0 && err != EPIPE) {
    std::cerr << PathError("write", "/dev/stdout", err).message() << "\n";
    if (status == 0) status = 1;
  }
  std::cerr.flush();
  std::fflush(nullptr);
  {
    Flushes& flushes = AtExitFunctions();
    std::lock_guard lock(flushes.mu);
    for (const auto& flush : flushes.functions) flush();
  }
  std::_Exit(status & 0xff);
}

ScopedExitHandler::ScopedExitHandler()
    : previous_(std::exchange(Handler(), [](int status) { throw ExitCalled{status}; })) {}

ScopedExitHandler::~ScopedExitHandler() { Handler() = std::move(previous_); }

}  // namespace base
