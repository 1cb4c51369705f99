/*
 * Makes text fit for standard output, whether that is a terminal or a plain file or pipe. On a
 * terminal consoleLine escapes through shownLine and then rewrites through getClearStr.
 * getClearStr and consoleLineEnded share one process-wide redraw state and change it only under
 * its mutex.
 */
#include "zibutil/lib/console_line.h"

#include <mutex>

#include "base/console.h"
#include "base/line_redraw.h"
#include "base/strconv.h"

namespace zibutil {
namespace {

struct ConsoleLineState {
  std::mutex mu;
  base::LineRedraw redraw;
};

ConsoleLineState& LineState() {
  static ConsoleLineState state;
  return state;
}

}  // namespace

std::string getClearStr(const std::string& text) {
  base::ConsoleStreams& console = base::Console();
  const std::size_t columns = console.out_columns();
  const bool cursorControl = console.terminal_moves_cursor();
  ConsoleLineState& state = LineState();
  std::lock_guard lock(state.mu);
  return state.redraw.Replace(text, columns, cursorControl);
}

void consoleLineEnded() {
  ConsoleLineState& state = LineState();
  std::lock_guard lock(state.mu);
  state.redraw.Ended();
}

bool consoleIsTerminal() { return base::Console().out_is_terminal(); }

// Escaping must come first: run after getClearStr, it would escape the cursor moves that
// getClearStr adds.
std::string consoleLine(const std::string& text) {
  return consoleIsTerminal() ? getClearStr(shownLine(text)) : text;
}

std::string shownLine(std::string_view text) {
  if (!consoleIsTerminal()) return std::string(text);
  const std::size_t start = text.find_first_not_of('\n');
  if (start == std::string_view::npos) return std::string(text);
  const std::size_t end = text.find_last_not_of('\n') + 1;
  std::string shown(text.substr(0, start));
  base::AppendEscapedControls(shown, text.substr(start, end - start));
  shown.append(text.substr(end));
  return shown;
}

std::string progressLine(std::string text) {
  // Without a '\r', npos + 1 wraps to 0, so "abc" gives 0 < 3 and shows; "ab\r" gives 3 < 3 and
  // does not.
  const bool shows = text.find_last_of('\r') + 1 < text.size();
  if (shows && !consoleIsTerminal()) text += "\n";
  return text;
}

std::shared_mutex& consoleMutex() {
  static std::shared_mutex mu;
  return mu;
}

}  // namespace zibutil
