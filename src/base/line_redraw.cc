#include "base/line_redraw.h"

#include <algorithm>

#include "base/column_counter.h"
#include "base/strconv.h"

namespace base {
namespace {

constexpr std::size_t kTabStop = 8;

// The rows below its first that text takes, written from the start of a row
// `columns` wide.
std::size_t RowsBelowFirst(std::string_view text, std::size_t columns) {
  ColumnCounter counter;
  std::size_t row = 0, column = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Rune rune = DecodeRune(text, i);
    i += rune.size;
    if (rune.value == '\t') {
      // A tab moves to the next stop, but never past the last column.
      if (column < columns) column = std::min((column / kTabStop + 1) * kTabStop, columns - 1);
      continue;
    }
    const std::size_t width = counter.Columns(rune.value);
    if (width == 0) continue;
    // A character that does not fit in what is left of a row starts the
    // next one; a row filled to its end keeps the cursor until more comes.
    if (column > 0 && column + width > columns) {
      ++row;
      column = 0;
    }
    column += width;
  }
  return row;
}

}  // namespace

std::string LineRedraw::Replace(std::string_view text, std::size_t columns) {
  const std::size_t now = columns > 0 ? columns : kUntoldColumns;
  const std::size_t drawnRows = RowsBelowFirst(shown_, columns_);
  const std::size_t rowsNow = RowsBelowFirst(shown_, now);
  std::string out;
  if (rowsNow > drawnRows) {
    // Narrowed: a terminal that re-wrapped the text holds it on more rows
    // than it was drawn on, one that kept its rows on fewer than it takes
    // now. Either way the text stays whole, and the new one starts below it.
    out = "\r\n";
  } else {
    // Widened, a terminal that kept its rows holds more of them than the
    // text takes now: going up no further never takes a line before it.
    out = "\r\x1b[K";
    for (std::size_t row = 0; row < rowsNow; ++row) out += "\x1b[A\x1b[K";
  }
  out += text;
  const std::size_t lineEnd = text.rfind('\n');
  shown_ = lineEnd == std::string_view::npos ? text : text.substr(lineEnd + 1);
  columns_ = now;
  return out;
}

void LineRedraw::Ended() { shown_.clear(); }

}  // namespace base
