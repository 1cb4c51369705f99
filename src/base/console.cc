#include "base/console.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "base/strconv.h"

namespace base {
namespace {

class ProcessConsole : public ConsoleStreams {
 public:
  std::istream& in() override { return std::cin; }
  std::ostream& out() override { return std::cout; }
  std::ostream& err() override { return std::cerr; }
  // A process's standard streams stay what they were at start-up; asked once each.
  bool out_is_terminal() override {
    static const bool terminal = isatty(STDOUT_FILENO) == 1;
    return terminal;
  }
  bool err_is_terminal() override {
    static const bool terminal = isatty(STDERR_FILENO) == 1;
    return terminal;
  }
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

std::string OutText(std::string_view text) {
  return Console().out_is_terminal() ? EscapeControls(text) : std::string(text);
}

std::string ErrText(std::string_view text) {
  return Console().err_is_terminal() ? EscapeControls(text) : std::string(text);
}

ScopedConsole::ScopedConsole(ConsoleStreams& streams) : previous_(ConsoleInUse()) {
  ConsoleInUse() = &streams;
}
ScopedConsole::~ScopedConsole() { ConsoleInUse() = previous_; }

}  // namespace base
