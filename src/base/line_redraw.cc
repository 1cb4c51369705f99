#include "base/line_redraw.h"

#include <algorithm>

#include "base/column_counter.h"
#include "base/strconv.h"

namespace base {
namespace {

constexpr std::size_t kTabStop = 8;

// Where text leaves the cursor, written from the start of a row `columns`
// wide: the rows below its first, and the columns taken of the last.
struct Layout {
  std::size_t rows = 0;
  std::size_t column = 0;
};

Layout LayOut(std::string_view text, std::size_t columns) {
  ColumnCounter counter;
  Layout at;
  for (std::size_t i = 0; i < text.size();) {
    const Rune rune = DecodeRune(text, i);
    i += rune.size;
    if (rune.value == '\t') {
      // A tab moves to the next stop, but never past the last column.
      if (at.column < columns) {
        at.column = std::min((at.column / kTabStop + 1) * kTabStop, columns - 1);
      }
      continue;
    }
    const std::size_t width = counter.Columns(rune.value);
    if (width == 0) continue;
    // A character that does not fit in what is left of a row starts the
    // next one; a row filled to its end keeps the cursor until more comes.
    if (at.column > 0 && at.column + width > columns) {
      ++at.rows;
      at.column = 0;
    }
    at.column += width;
  }
  return at;
}

}  // namespace

std::string LineRedraw::Replace(std::string_view text, std::size_t columns, bool cursorControl) {
  const std::size_t now = columns > 0 ? columns : kUntoldColumns;
  const std::size_t drawnRows = LayOut(shown_, columns_).rows;
  const Layout shownNow = LayOut(shown_, now);
  std::string out;
  if (shownNow.rows > drawnRows || (!cursorControl && shownNow.rows > 0)) {
    // Narrowed: a terminal that re-wrapped the text holds it on more rows
    // than it was drawn on, one that kept its rows on fewer than it takes
    // now. Either way the text stays whole, and the new one starts below it;
    // so too where a carriage return reaches only the last of its rows.
    out = "\r\n";
  } else if (!cursorControl) {
    out = "\r";
    const Layout firstLine = LayOut(text.substr(0, text.find('\n')), now);
    if (firstLine.rows == 0 && firstLine.column < shownNow.column) {
      out.append(shownNow.column, ' ');
      out += '\r';
    }
  } else {
    // Widened, a terminal that kept its rows holds more of them than the
    // text takes now: going up no further never takes a line before it.
    out = "\r\x1b[K";
    for (std::size_t row = 0; row < shownNow.rows; ++row) out += "\x1b[A\x1b[K";
  }
  out += text;
  const std::size_t lineEnd = text.rfind('\n');
  shown_ = lineEnd == std::string_view::npos ? text : text.substr(lineEnd + 1);
  columns_ = now;
  return out;
}

void LineRedraw::Ended() { shown_.clear(); }

}  // namespace base
