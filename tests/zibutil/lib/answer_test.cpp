// An answer read for a question: its word, and on a terminal the question's
// row ended however the answer came, so that what follows starts below it.
#include "zibutil/lib/answer.h"

#include <gtest/gtest.h>

#include <string>

#include "base/console.h"

namespace zibutil {
namespace {

TEST(AnswerTest, AnAnsweredQuestionKeepsItsRowOnATerminal) {
  struct Case {
    const char* what;
    bool terminal;  // standard output is a terminal
    bool typed;     // the input is typed at a terminal that echoes it
    bool ahead;     // and was typed before the question showed
    std::string input;
    std::string word;
    std::string out;  // after "Go on? "
  };
  const Case cases[] = {
      {"typed: the echo ends the row", true, true, false, "y\n", "y", "Go on? "},
      // Its echo, line end and all, came before the question.
      {"typed before the question showed", true, true, true, "y\n", "y", "Go on? \n"},
      {"from a pipe", true, false, false, "n\n", "n", "Go on? \n"},
      {"from a pipe, its last line without a line end", true, false, false, "n", "n", "Go on? \n"},
      {"an empty input, as /dev/null", true, false, false, "", "", "Go on? \n"},
      {"the end of input typed at the first question", true, true, false, "", "", "Go on? \n"},
      {"typed, then the end of input without a line end", true, true, false, "n", "n", "Go on? \n"},
      {"in a file the question stays as it is", false, false, false, "n\n", "n", "Go on? "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    base::MemoryConsole console(c.input, c.terminal);
    console.set_in_echoes_line_end(c.typed);
    console.set_in_line_typed_ahead(c.ahead);
    base::ScopedConsole scoped(console);
    base::Out() << "Go on? ";
    EXPECT_EQ(ScanWord().word, c.word);
    EXPECT_EQ(console.out_text(), c.out);
  }
}

}  // namespace
}  // namespace zibutil
