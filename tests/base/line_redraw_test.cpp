// A text redrawn in place: what each redraw takes back of the one before, by
// the rows that one took at the widths the terminal had, and what a terminal
// shows and keeps in its history after redraws, resizes and line ends.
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

TEST(LineRedrawTest, EachTextTakesBackTheRowsOfTheOneBefore) {
  struct Case {
    const char* what;
    std::size_t drawnAt;  // the width when the text before was drawn; 0: untold
    std::string before;
    std::size_t now;    // the width now
    std::string bytes;  // written for the text "new"
  };
  const std::string below = "\r\n";
  const Case cases[] = {
      {"nothing before", 80, "", 80, TakeBack(0)},
      {"one row", 80, std::string(79, 'x'), 80, TakeBack(0)},
      {"a row filled to its end keeps the cursor on it", 80, std::string(80, 'x'), 80, TakeBack(0)},
      {"one character more wraps", 80, std::string(81, 'x'), 80, TakeBack(1)},
      {"three rows at 40 columns", 40, std::string(105, 'x'), 40, TakeBack(2)},
      {"a terminal that does not tell has 80 columns", 0, std::string(105, 'x'), 0, TakeBack(1)},
      {"one column: a row for each character", 1, "abc", 1, TakeBack(2)},
      // Narrowed, the text is left whole: it may hold more rows than it
      // was drawn on (re-wrapped) or fewer than it takes now (kept).
      {"narrowed", 80, std::string(105, 'x'), 40, below},
      {"narrowed under a row that fits both", 80, std::string(30, 'x'), 40, TakeBack(0)},
      {"narrowed below the one row of a bar", 80, std::string(79, 'x'), 60, below},
      // Widened, no further up than the rows at the new width: a terminal
      // that kept its rows loses no line before the text.
      {"widened", 40, std::string(105, 'x'), 80, TakeBack(1)},
      {"a last line ended its own row", 80, std::string(105, 'x') + "\n", 80, TakeBack(0)},
      {"the row after a line end", 80, "done\n" + std::string(100, 'x'), 80, TakeBack(1)},
      // Columns, not bytes.
      {"40 wide characters fill 80 columns", 80, Repeat("中", 40), 80, TakeBack(0)},
      {"a wide character never straddles two rows", 79, Repeat("中", 40), 79, TakeBack(1)},
      {"accents take no column", 80, Repeat("e\u0301", 80), 80, TakeBack(0)},
      {"a tab stops at the last column", 80, std::string(10, '\t') + "x", 80, TakeBack(0)},
      {"and what follows it wraps", 80, std::string(10, '\t') + "xy", 80, TakeBack(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineRedraw redraw;
    redraw.Replace(c.before, c.drawnAt);
    EXPECT_EQ(redraw.Replace("new", c.now), c.bytes + "new");
  }
  // A line end written past the redraw ended the text: nothing to take back.
  LineRedraw redraw;
  redraw.Replace(std::string(200, 'q'), 80);
  redraw.Ended();
  EXPECT_EQ(redraw.Replace("new", 80), TakeBack(0) + "new");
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
    std::size_t columns;
    std::vector<Step> steps;
    std::vector<std::string> lines;  // what it shows and holds in the end
  };
  const Case cases[] = {
      {"at one width", true, 80, {{0, long80}, {0, bar80}, {0, long80}}, {"earlier", long80}},
      {"narrowed and widened back",
       true,
       80,
       {{0, bar80}, {40, bar40}, {0, bar40}, {80, bar80}},
       {"earlier", bar80, bar80}},
      {"narrowed twice",
       true,
       80,
       {{0, bar80}, {60, bar60}, {40, bar40}, {80, bar80}},
       {"earlier", bar80, bar60, bar80}},
      {"widened under a long text", true, 40, {{0, long40}, {80, bar80}}, {"earlier", bar80}},
      {"narrowed under a long text",
       true,
       80,
       {{0, long80}, {40, long40}, {0, bar40}},
       {"earlier", long80, bar40}},
      {"a terminal that keeps its rows, narrowed",
       false,
       80,
       {{0, bar80}, {40, bar40}},
       {"earlier", bar80.substr(0, 40), bar40}},
      // The rows it held at the old width that the text does not take at
      // the new one stay, each a part of that text alone.
      {"a terminal that keeps its rows, widened",
       false,
       40,
       {{0, long40}, {80, bar80}},
       {"earlier", long40.substr(0, 40), bar80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalScreen screen(c.columns, 24);
    screen.Feed("earlier\n");
    LineRedraw redraw;
    std::size_t columns = c.columns;
    for (const Step& step : c.steps) {
      if (step.resize != 0) {
        screen.Resize(step.resize, c.reflow);
        columns = step.resize;
      }
      screen.Feed(redraw.Replace(step.text, columns));
    }
    screen.Feed(redraw.Replace(c.steps.back().text + "\n", columns));
    EXPECT_THAT(screen.Lines(), testing::ElementsAreArray(c.lines));
  }
}

// From the screen's first row, as after a clear or in a new window, the
// redraws leave no copy in the history of a terminal that keeps a cleared
// screen there.
TEST(LineRedrawTest, RedrawsAtTheTopLeaveNothingInTheHistory) {
  TerminalScreen screen(40, 5);
  LineRedraw redraw;
  for (std::size_t i = 0; i < 60; ++i) {
    screen.Feed(redraw.Replace(std::string(1 + i * 7 % 150, static_cast<char>('a' + i % 26)), 40));
  }
  EXPECT_THAT(screen.History(), ElementsAre());
  screen.Feed(redraw.Replace("last\n", 40));
  EXPECT_THAT(screen.Screen(), ElementsAre("last", ""));
  EXPECT_THAT(screen.History(), ElementsAre());
}

}  // namespace
}  // namespace base
