// A text redrawn in place: what each redraw takes back of the one before, by
// the rows that one took at the widths the terminal had, and what a terminal
// shows and keeps in its history after redraws, resizes and line ends, with
// cursor control and without it.
#include "base/line_redraw.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal_screen.h"

namespace base {
namespace {

using testing::ElementsAre;

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// The bytes that take back `rows` rows below the cursor's and its own.
std::string TakeBack(std::size_t rows) { return "\r\x1b[K" + Repeat("\x1b[A\x1b[K", rows); }
// Without cursor control: the bytes that blank out `columns` columns of the
// cursor's row.
std::string BlankOut(std::size_t columns) { return "\r" + std::string(columns, ' ') + "\r"; }

TEST(LineRedrawTest, EachTextTakesBackTheRowsOfTheOneBefore) {
  struct Case {
    const char* what;
    std::size_t drawnAt;  // the width when the text before was drawn; 0: untold
    std::string before;
    std::size_t now;    // the width now
    std::string bytes;  // written for the text "new"
    std::string dumb;   // the same without cursor control
  };
  const std::string below = "\r\n";
  const Case cases[] = {
      {"nothing before", 80, "", 80, TakeBack(0), "\r"},
      {"a shorter text before", 80, "ab", 80, TakeBack(0), "\r"},
      {"one row", 80, std::string(79, 'x'), 80, TakeBack(0), BlankOut(79)},
      {"a row filled to its end keeps the cursor on it", 80, std::string(80, 'x'), 80, TakeBack(0),
       BlankOut(80)},
      // A carriage return reaches the last row alone: a text of more rows
      // stays whole where the cursor cannot go up.
      {"one character more wraps", 80, std::string(81, 'x'), 80, TakeBack(1), below},
      {"three rows at 40 columns", 40, std::string(105, 'x'), 40, TakeBack(2), below},
      {"a terminal that does not tell has 80 columns", 0, std::string(105, 'x'), 0, TakeBack(1),
       below},
      {"one column: a row for each character", 1, "abc", 1, TakeBack(2), below},
      // Narrowed, the text is left whole: it may hold more rows than it
      // was drawn on (re-wrapped) or fewer than it takes now (kept).
      {"narrowed", 80, std::string(105, 'x'), 40, below, below},
      {"narrowed under a row that fits both", 80, std::string(30, 'x'), 40, TakeBack(0),
       BlankOut(30)},
      {"narrowed below the one row of a bar", 80, std::string(79, 'x'), 60, below, below},
      // Widened, no further up than the rows at the new width: a terminal
      // that kept its rows loses no line before the text.
      {"widened", 40, std::string(105, 'x'), 80, TakeBack(1), below},
      {"widened to one row", 40, std::string(50, 'x'), 80, TakeBack(0), BlankOut(50)},
      {"a last line ended its own row", 80, std::string(105, 'x') + "\n", 80, TakeBack(0), "\r"},
      {"the row after a line end", 80, "done\n" + std::string(100, 'x'), 80, TakeBack(1), below},
      // Columns, not bytes.
      {"40 wide characters fill 80 columns", 80, Repeat("中", 40), 80, TakeBack(0), BlankOut(80)},
      {"a wide character never straddles two rows", 79, Repeat("中", 40), 79, TakeBack(1), below},
      {"accents take no column", 80, Repeat("e\u0301", 80), 80, TakeBack(0), BlankOut(80)},
      {"a tab stops at the last column", 80, std::string(10, '\t') + "x", 80, TakeBack(0),
       BlankOut(80)},
      {"and what follows it wraps", 80, std::string(10, '\t') + "xy", 80, TakeBack(1), below},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool cursorControl : {true, false}) {
      LineRedraw redraw;
      redraw.Replace(c.before, c.drawnAt, cursorControl);
      EXPECT_EQ(redraw.Replace("new", c.now, cursorControl),
                (cursorControl ? c.bytes : c.dumb) + "new");
    }
  }
  // A text as wide as the one before covers it: no blanks.
  LineRedraw dumb;
  dumb.Replace("abc", 80, false);
  EXPECT_EQ(dumb.Replace("xyz\n", 80, false), "\rxyz\n");
  // A line end written past the redraw ended the text: nothing to take back.
  for (const bool cursorControl : {true, false}) {
    LineRedraw redraw;
    redraw.Replace(std::string(200, 'q'), 80, cursorControl);
    redraw.Ended();
    EXPECT_EQ(redraw.Replace("new", 80, cursorControl),
              (cursorControl ? TakeBack(0) : "\r") + "new");
  }
}

// What a terminal shows of redraws under a line of earlier output, the
// window resized between them: no earlier line is lost, no row holds parts
// of two texts, and only a narrowing leaves one earlier text, whole, once.
TEST(LineRedrawTest, AcrossResizesTheScreenHoldsWholeTexts) {
  const std::string bar80(79, 'a'), bar40(39, 'b'), bar60(59, 'c'), long80(150, 'd'),
      long40(100, 'e'), last = "done";
  struct Step {
    std::size_t resize;  // 0: none
    std::string text;
  };
  struct Case {
    const char* what;
    bool reflow;  // the terminal re-wraps its lines at a resize (tmux)
    bool cursorControl;
    std::size_t columns;
    std::vector<Step> steps;
    std::vector<std::string> lines;  // what it shows and holds in the end
  };
  const std::string shorter(20, 'f');
  const Case cases[] = {
      {"at one width", true, true, 80, {{0, long80}, {0, bar80}, {0, long80}}, {"earlier", long80}},
      {"narrowed and widened back",
       true,
       true,
       80,
       {{0, bar80}, {40, bar40}, {0, bar40}, {80, bar80}},
       {"earlier", bar80, bar80}},
      {"narrowed twice",
       true,
       true,
       80,
       {{0, bar80}, {60, bar60}, {40, bar40}, {80, bar80}},
       {"earlier", bar80, bar60, bar80}},
      {"widened under a long text", true, true, 40, {{0, long40}, {80, bar80}}, {"earlier", bar80}},
      {"narrowed under a long text",
       true,
       true,
       80,
       {{0, long80}, {40, long40}, {0, bar40}},
       {"earlier", long80, bar40}},
      {"a terminal that keeps its rows, narrowed",
       false,
       true,
       80,
       {{0, bar80}, {40, bar40}},
       {"earlier", bar80.substr(0, 40), bar40}},
      // The rows it held at the old width that the text does not take at
      // the new one stay, each a part of that text alone.
      {"a terminal that keeps its rows, widened",
       false,
       true,
       40,
       {{0, long40}, {80, bar80}},
       {"earlier", long40.substr(0, 40), bar80}},
      // Without cursor control one row is blanked out and written again;
      // a text of more rows stays whole above the next.
      {"no cursor control, one row each",
       true,
       false,
       80,
       {{0, bar80}, {0, shorter}, {0, bar80}, {0, shorter}},
       {"earlier", shorter}},
      {"no cursor control, a text of two rows",
       true,
       false,
       80,
       {{0, bar80}, {0, long80}, {0, bar80}, {0, shorter}},
       {"earlier", long80, shorter}},
      {"no cursor control, narrowed and widened back",
       true,
       false,
       80,
       {{0, bar80}, {40, bar40}, {0, shorter}, {80, bar80}},
       {"earlier", bar80, bar80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalScreen screen(c.columns, 24);
    screen.Feed("earlier\n");
    LineRedraw redraw;
    std::size_t columns = c.columns;
    std::string written;
    std::size_t fed = 0;
    for (const Step& step : c.steps) {
      if (step.resize != 0) {
        screen.Resize(step.resize, c.reflow);
        columns = step.resize;
      }
      written += redraw.Replace(step.text, columns, c.cursorControl);
      screen.Feed(written.substr(fed));
      fed = written.size();
    }
    written += redraw.Replace(c.steps.back().text + "\n", columns, c.cursorControl);
    screen.Feed(written.substr(fed));
    EXPECT_THAT(screen.Lines(), testing::ElementsAreArray(c.lines));
    if (!c.cursorControl) {
      EXPECT_EQ(written.find('\x1b'), std::string::npos) << "no escape";
    }
  }
}

// From the screen's first row, as after a clear or in a new window, the
// redraws leave no copy in the history of a terminal that keeps a cleared
// screen there.
TEST(LineRedrawTest, RedrawsAtTheTopLeaveNothingInTheHistory) {
  TerminalScreen screen(40, 5);
  LineRedraw redraw;
  for (std::size_t i = 0; i < 60; ++i) {
    screen.Feed(
        redraw.Replace(std::string(1 + i * 7 % 150, static_cast<char>('a' + i % 26)), 40, true));
  }
  EXPECT_THAT(screen.History(), ElementsAre());
  screen.Feed(redraw.Replace("last\n", 40, true));
  EXPECT_THAT(screen.Screen(), ElementsAre("last", ""));
  EXPECT_THAT(screen.History(), ElementsAre());
}

}  // namespace
}  // namespace base
