#include "base/console.h"

#include <unistd.h>

#include <iostream>

namespace base {
namespace {

class ProcessConsole : public ConsoleStreams {
 public:
  std::istream& in() override { return std::cin; }
  std::ostream& out() override { return std::cout; }
  std::ostream& err() override { return std::cerr; }
  bool out_is_terminal() override { return isatty(STDOUT_FILENO) == 1; }
  bool err_is_terminal() override { return isatty(STDERR_FILENO) == 1; }
};

ConsoleStreams*& Current() {
  static ProcessConsole process;
  static ConsoleStreams* current = &process;
  return current;
}

}  // namespace

ConsoleStreams& Console() { return *Current(); }

ScopedConsole::ScopedConsole(ConsoleStreams& streams) : previous_(Current()) {
  Current() = &streams;
}
ScopedConsole::~ScopedConsole() { Current() = previous_; }

}  // namespace base
