// The console line rewritten in place on a terminal: what each text takes
// back of the one before, by the rows that one took at the widths the
// terminal had.
#include "zibutil/lib/console_line.h"

#include <gtest/gtest.h>

#include <string>

#include "base/console.h"

namespace zibutil {
namespace {

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(ConsoleLineTest, EachTextTakesBackTheRowsOfTheOneBefore) {
  struct Case {
    const char* what;
    std::size_t drawnAt;  // the width when the text before was drawn; 0: untold
    std::string before;
    std::size_t now;    // the width now
    std::string bytes;  // written for the text "new"
  };
  const std::string up1 = "\r\x1b[1A\x1b[J", up2 = "\r\x1b[2A\x1b[J", none = "\r\x1b[J";
  const Case cases[] = {
      {"nothing before", 80, "", 80, none},
      {"one row", 80, std::string(79, 'x'), 80, none},
      {"a row filled to its end keeps the cursor on it", 80, std::string(80, 'x'), 80, none},
      {"one character more wraps", 80, std::string(81, 'x'), 80, up1},
      {"three rows at 40 columns", 40, std::string(105, 'x'), 40, up2},
      {"a terminal that does not tell has 80 columns", 0, std::string(105, 'x'), 0, up1},
      {"one column: a row for each character", 1, "abc", 1, up2},
      // After a resize, no further up than the rows at either width: a
      // terminal that re-wrapped and one that kept its rows both lose no
      // line before the text.
      {"narrowed", 80, std::string(105, 'x'), 40, up1},
      {"widened", 40, std::string(105, 'x'), 80, up1},
      {"a last line ended its own row", 80, std::string(105, 'x') + "\n", 80, none},
      {"the row after a line end", 80, "done\n" + std::string(100, 'x'), 80, up1},
      // Columns, not bytes.
      {"40 wide characters fill 80 columns", 80, Repeat("中", 40), 80, none},
      {"a wide character never straddles two rows", 79, Repeat("中", 40), 79, up1},
      {"accents take no column", 80, Repeat("e\u0301", 80), 80, none},
      {"a tab stops at the last column", 80, std::string(10, '\t') + "x", 80, none},
      {"and what follows it wraps", 80, std::string(10, '\t') + "xy", 80, up1},
  };
  base::MemoryConsole console("", true);
  base::ScopedConsole scoped(console);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    consoleLineEnded();
    console.set_out_columns(c.drawnAt);
    getClearStr(c.before);
    console.set_out_columns(c.now);
    EXPECT_EQ(getClearStr("new"), c.bytes + "new");
  }
  // An answer typed to a question ended its line: nothing to take back.
  getClearStr(std::string(200, 'q'));
  consoleLineEnded();
  EXPECT_EQ(getClearStr("new"), "\r\x1b[Jnew");
}

}  // namespace
}  // namespace zibutil
