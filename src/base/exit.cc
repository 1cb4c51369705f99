#include "base/exit.h"

#include <cstdlib>
#include <utility>

#include "base/console.h"

namespace base {
namespace {

std::function<void(int)>& Handler() {
  static std::function<void(int)> handler;
  return handler;
}

}  // namespace

void Exit(int status) {
  Out().flush();
  Err().flush();
  if (Handler()) Handler()(status);
  std::exit(status & 0xff);
}

ScopedExitHandler::ScopedExitHandler()
    : previous_(std::exchange(Handler(), [](int status) { throw ExitCalled{status}; })) {}

ScopedExitHandler::~ScopedExitHandler() { Handler() = std::move(previous_); }

}  // namespace base
