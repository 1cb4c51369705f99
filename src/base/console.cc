#include "base/console.h"

#include <termios.h>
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
  bool set_in_echo(bool on) override {
    termios mode{};
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &mode) != 0) return false;
    if (on) {
      mode.c_lflag |= ECHO;
    } else {
      mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    }
    return tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0;
  }
};

ConsoleStreams*& ConsoleInUse() {
  static ProcessConsole process;
  static ConsoleStreams* current = &process;
  return current;
}

}  // namespace

ConsoleStreams& Console() { return *ConsoleInUse(); }

ScopedConsole::ScopedConsole(ConsoleStreams& streams) : previous_(ConsoleInUse()) {
  ConsoleInUse() = &streams;
}
ScopedConsole::~ScopedConsole() { ConsoleInUse() = previous_; }

}  // namespace base
