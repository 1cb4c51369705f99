// The console line rewritten in place on a terminal: each text takes back
// the rows of the one before at standard output's widths, as they were and
// as they are, and a line ended past it leaves nothing to take back.
#include "zibutil/lib/console_line.h"

#include <gtest/gtest.h>

#include <string>

#include "base/console.h"
#include "shown_text.h"

namespace zibutil {
namespace {

TEST(ConsoleLineTest, EachTextTakesBackTheRowsOfTheOneBeforeAtStandardOutputsWidth) {
  struct Case {
    const char* what;
    std::size_t drawnAt;  // standard output's width when the text before was drawn; 0: untold
    std::size_t now;      // its width now
    std::string bytes;    // written for the text "new" after 105 columns of text
  };
  const Case cases[] = {
      {"two rows at 80 columns", 80, 80, TakeBack(1)},
      {"three rows at 40 columns", 40, 40, TakeBack(2)},
      {"a terminal that does not tell has 80 columns", 0, 0, TakeBack(1)},
      {"as one of 80 columns", 0, 80, TakeBack(1)},
      {"widened", 40, 80, TakeBack(1)},
      {"narrowed, the text stays whole above the next", 80, 40, "\r\n"},
  };
  base::MemoryConsole console("", true);
  base::ScopedConsole scoped(console);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    consoleLineEnded();
    console.set_out_columns(c.drawnAt);
    getClearStr(std::string(105, 'x'));
    console.set_out_columns(c.now);
    EXPECT_EQ(getClearStr("new"), c.bytes + "new");
  }
  // An answer to a question ended its line: nothing to take back.
  getClearStr(std::string(200, 'q'));
  consoleLineEnded();
  EXPECT_EQ(getClearStr("new"), TakeBack(0) + "new");
}

// Where the terminal has no cursor control, a text of one row is blanked out
// with carriage returns and blanks alone, and one of more rows stays whole
// above the next.
TEST(ConsoleLineTest, WithoutCursorControlCarriageReturnsAndBlanksAlone) {
  base::MemoryConsole console("", true);
  console.set_terminal_moves_cursor(false);
  console.set_out_columns(40);
  base::ScopedConsole scoped(console);
  consoleLineEnded();
  EXPECT_EQ(getClearStr(std::string(30, 'x')), "\r" + std::string(30, 'x'));
  EXPECT_EQ(getClearStr("new"), "\r" + std::string(30, ' ') + "\r" + "new");
  EXPECT_EQ(getClearStr(std::string(45, 'y')), "\r" + std::string(45, 'y'));
  EXPECT_EQ(getClearStr("last\n"), "\r\nlast\n");
  consoleLineEnded();
}

}  // namespace
}  // namespace zibutil
