// The process's standard streams, behind one seam so that tests can script
// standard input and capture both outputs.
//
// Console() returns the streams in force; ScopedConsole replaces them for the
// lifetime of the guard (tests only; not thread-safe against concurrent use).
#pragma once

#include <cstddef>
#include <iosfwd>
#include <sstream>
#include <string>
#include <string_view>

#include "base/strconv.h"

namespace base {

class ConsoleStreams {
 public:
  virtual ~ConsoleStreams() = default;
  virtual std::istream& in() = 0;
  virtual std::ostream& out() = 0;
  virtual std::ostream& err() = 0;
  // Whether standard output is a terminal (colours, progress lines, escaped
  // outside text). Asked for every line, so the answer must be cheap.
  virtual bool out_is_terminal() = 0;
  // Whether standard error is a terminal (progress bars drawn in place,
  // escaped outside text).
  virtual bool err_is_terminal() { return false; }
  // The width in columns of the terminal on standard output or standard
  // error, read anew at each call so that a resized window is seen; 0 when
  // it cannot tell.
  virtual std::size_t out_columns() { return 0; }
  virtual std::size_t err_columns() { return 0; }
  // Whether the terminal takes cursor moves and erases: TERM does not name
  // it "dumb" (TerminalIsDumb). Where it does not, lines are redrawn with
  // carriage returns and blanks alone.
  virtual bool terminal_moves_cursor() { return true; }
  // Whether standard input is a terminal that shows the line end typed at
  // it (its echo on), so that an answer read from it ends the question's row.
  virtual bool in_echoes_line_end() { return false; }
  // Whether a whole line typed at the terminal on standard input waits to be
  // read already: typed ahead, so that its echo, line end and all, showed
  // before what was written since.
  virtual bool in_line_typed_ahead() { return false; }
  // Turns the echo of a terminal standard input off or back on (secrets
  // typed at a prompt); false, with nothing changed, when standard input is
  // not a terminal.
  virtual bool set_in_echo(bool /*on*/) { return false; }
};

ConsoleStreams& Console();
inline std::ostream& Out() { return Console().out(); }
inline std::ostream& Err() { return Console().err(); }
inline std::istream& In() { return Console().in(); }

// When the process started with standard output closed, puts /dev/null,
// opened for reading only, in its place: writes to it still fail as on a
// closed descriptor, and no file or socket opened later takes the number and
// receives what was meant for standard output. Called first in main.
void HoldClosedStandardOutput();

// Flushes the process's standard output and returns the errno of the first
// write to it that failed, this flush included; 0 when none did. (What the
// process's Out() writes goes through stdio's stdout, as std::cout's does.)
int FlushStandardOutput();

// Text that came from outside the tool (object keys, bucket and service
// names, a server's messages, headers) as a stream shows it. On a terminal
// each control character is escaped (EscapeControls), so that the terminal
// runs none of its sequences and a line end in a key cannot pass for a new
// entry; elsewhere the bytes stay exactly as they are, so that scripts read
// exact keys. OutText is for standard output, ErrText for standard error.
std::string OutText(std::string_view text);
std::string ErrText(std::string_view text);
// The same for a line that is built before it is written, on a stream whose
// terminal test the caller made once: appends text to line. Inline, as a
// listing calls it for every key.
inline void AppendShown(std::string& line, std::string_view text, bool terminal) {
  if (terminal) {
    AppendEscapedControls(line, text);
  } else {
    line.append(text);
  }
}

// Streams held in memory: a scripted input and two captured outputs.
class MemoryConsole : public ConsoleStreams {
 public:
  explicit MemoryConsole(std::string input = "", bool terminal = false)
      : in_(std::move(input)), terminal_(terminal) {}
  std::istream& in() override { return in_; }
  std::ostream& out() override { return out_; }
  std::ostream& err() override { return err_; }
  bool out_is_terminal() override { return terminal_; }
  std::size_t out_columns() override { return out_columns_; }
  bool in_echoes_line_end() override { return in_echoes_line_end_; }
  bool terminal_moves_cursor() override { return moves_cursor_; }
  bool in_line_typed_ahead() override { return in_line_typed_ahead_; }

  void set_out_columns(std::size_t columns) { out_columns_ = columns; }
  void set_terminal_moves_cursor(bool moves) { moves_cursor_ = moves; }
  // The input as typed at a terminal before the question showed.
  void set_in_line_typed_ahead(bool ahead) { in_line_typed_ahead_ = ahead; }
  // The input as typed at a terminal that echoes it.
  void set_in_echoes_line_end(bool echoes) { in_echoes_line_end_ = echoes; }
  std::string out_text() const { return out_.str(); }
  std::string err_text() const { return err_.str(); }

 private:
  std::istringstream in_;
  std::ostringstream out_;
  std::ostringstream err_;
  bool terminal_;
  std::size_t out_columns_ = 0;
  bool in_echoes_line_end_ = false;
  bool moves_cursor_ = true;
  bool in_line_typed_ahead_ = false;
};

class ScopedConsole {
 public:
  explicit ScopedConsole(ConsoleStreams& streams);
  ~ScopedConsole();
  ScopedConsole(const ScopedConsole&) = delete;
  ScopedConsole& operator=(const ScopedConsole&) = delete;

 private:
  ConsoleStreams* previous_;
};

}  // namespace base
