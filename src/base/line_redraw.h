// A text that a terminal shows in place, each redraw replacing the one before
// it: the rows the text before took are taken back, counted in columns at the
// width it was drawn at and at the width now, and the new text is shown. No
// redraw erases from the screen's first cell to its end, which terminals such
// as tmux keep a copy of in their history: each row is erased on its own.
//
// A terminal without cursor control ("dumb") gets carriage returns and
// blanks alone: the text before is blanked out on its row, or, when it took
// more than one row, stays whole and the new text starts below it.
//
// A LineRedraw serves one output stream; its callers serialise its use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

class LineRedraw {
 public:
  // The width taken for a terminal that does not tell.
  static constexpr std::size_t kUntoldColumns = 80;

  // The bytes that replace what shows with text on a terminal `columns` wide
  // now (0: one that does not tell), which wraps text as it comes and moves
  // its cursor on request when cursorControl is set. What follows the last
  // line end of text is what the next call takes back.
  std::string Replace(std::string_view text, std::size_t columns, bool cursorControl);
  // What shows was ended by a line end written past Replace: the next text
  // takes nothing back.
  void Ended();

 private:
  std::string shown_;
  std::size_t columns_ = kUntoldColumns;
};

}  // namespace base
