#include "zibutil/lib/console_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "base/column_counter.h"
#include "base/console.h"
#include "base/strconv.h"

namespace zibutil {
namespace {

constexpr std::size_t kTerminalColumns = 80;
constexpr std::size_t kTabStop = 8;

struct ConsoleLineState {
  std::mutex mu;
  // What the console line shows, and the width it was drawn at.
  std::string shown;
  std::size_t columns = kTerminalColumns;
};

ConsoleLineState& LineState() {
  static ConsoleLineState state;
  return state;
}

std::size_t outColumns() {
  const std::size_t columns = base::Console().out_columns();
  return columns > 0 ? columns : kTerminalColumns;
}

// The rows above the cursor's that text takes, written from the start of a
// row of `columns`: a character that does not fit in what is left of a row
// starts the next one, and a row filled to its end keeps the cursor until
// more comes.
std::size_t rowsAbove(std::string_view text, std::size_t columns) {
  base::ColumnCounter counter;
  std::size_t row = 0, column = 0;
  for (std::size_t i = 0; i < text.size();) {
    const base::Rune rune = base::DecodeRune(text, i);
    i += rune.size;
    if (rune.value == '\t') {
      // A tab moves to the next stop, but never past the last column.
      if (column < columns) column = std::min((column / kTabStop + 1) * kTabStop, columns - 1);
      continue;
    }
    const std::size_t width = counter.Columns(rune.value);
    if (width == 0) continue;
    if (column > 0 && column + width > columns) {
      ++row;
      column = 0;
    }
    column += width;
  }
  return row;
}

}  // namespace

std::string getClearStr(const std::string& text) {
  const std::size_t columns = outColumns();
  ConsoleLineState& state = LineState();
  std::lock_guard lock(state.mu);
  // A terminal may re-wrap its rows to a new width or keep them as they were
  // drawn: going up by no more than either count never takes a row of what
  // came before.
  const std::size_t up =
      std::min(rowsAbove(state.shown, state.columns), rowsAbove(state.shown, columns));
  std::string out = up > 0 ? fmt::format("\r\x1b[{}A\x1b[J", up) : "\r\x1b[J";
  out += text;
  const std::size_t lineEnd = text.rfind('\n');
  state.shown = lineEnd == std::string::npos ? text : text.substr(lineEnd + 1);
  state.columns = columns;
  return out;
}

void consoleLineEnded() {
  ConsoleLineState& state = LineState();
  std::lock_guard lock(state.mu);
  state.shown.clear();
}

bool consoleIsTerminal() { return base::Console().out_is_terminal(); }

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
  const bool shows = text.find_last_of('\r') + 1 < text.size();
  if (shows && !consoleIsTerminal()) text += "\n";
  return text;
}

std::shared_mutex& consoleMutex() {
  static std::shared_mutex mu;
  return mu;
}

}  // namespace zibutil
