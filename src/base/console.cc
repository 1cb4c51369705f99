#include "base/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <streambuf>

#include "base/env.h"
#include "base/strconv.h"

namespace base {
namespace {

// std::cout's buffer in the process. It writes through stdio's stdout as the
// default one does (stdio's buffering, line by line on a terminal, and its
// locking), and it keeps the errno of the first write or flush that failed,
// which stdio forgets: the stream only turns bad.
class StdoutBuffer : public std::streambuf {
 public:
  // Flushes stdout; the errno of the first failure so far, 0 when none.
  int Flush() {
    sync();
    return error_.load();
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
      return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
    }
    if (std::putc(traits_type::to_char_type(c), stdout) == EOF) return Failed();
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    const std::size_t written = std::fwrite(text, 1, static_cast<std::size_t>(n), stdout);
    if (written < static_cast<std::size_t>(n)) Failed();
    return static_cast<std::streamsize>(written);
  }
  int sync() override {
    if (std::fflush(stdout) == 0) return 0;
    Failed();
    return -1;
  }

 private:
  int_type Failed() {
    int none = 0;
    error_.compare_exchange_strong(none, errno != 0 ? errno : EIO);
    return traits_type::eof();
  }

  std::atomic<int> error_{0};
};

StdoutBuffer& ProcessStdout() {
  // Never destroyed: std::cout is flushed once more after static destructors.
  static StdoutBuffer* buffer = [] {
    auto* installed = new StdoutBuffer;
    std::cout.rdbuf(installed);
    return installed;
  }();
  return *buffer;
}

// The width of the terminal on fd; 0 when fd is none or it does not tell.
std::size_t TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

class ProcessConsole : public ConsoleStreams {
 public:
  ProcessConsole() { ProcessStdout(); }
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
  std::size_t out_columns() override { return TerminalColumns(STDOUT_FILENO); }
  std::size_t err_columns() override { return TerminalColumns(STDERR_FILENO); }
  bool terminal_moves_cursor() override {
    static const bool moves = !TerminalIsDumb();
    return moves;
  }
  bool in_echoes_line_end() override {
    termios mode{};
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &mode) != 0) return false;
    return (mode.c_lflag & (ECHO | ECHONL)) != 0;
  }
  bool in_line_typed_ahead() override {
    // A terminal in its line mode counts only the bytes of lines ended.
    int waiting = 0;
    return isatty(STDIN_FILENO) == 1 && ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0;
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

void HoldClosedStandardOutput() {
  if (fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF) return;
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // With standard input closed too, the file came as descriptor 0: move it.
  // A child started later finds standard output closed, as this process did.
  if (fd >= 0 && fd != STDOUT_FILENO) {
    dup3(fd, STDOUT_FILENO, O_CLOEXEC);
    close(fd);
  }
}

int FlushStandardOutput() { return ProcessStdout().Flush(); }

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
