// The zibutil program on a terminal and in a pipe, against the local object
// storage: what it writes, byte for byte, when keys and messages of the
// service hold control characters, how the batch commands' progress lines
// show on either, and what stays of cp's overwrite question.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/zibutil/commands_fixture.h"
#include "read_file.h"
#include "terminal_screen.h"
#include "wait_until.h"

namespace {

using fakes::zib::Fault;
using fakes::zib::MethodIs;
using fakes::zib::RecordedRequest;
using testing::HasSubstr;

// Keys that a terminal would act on: a window title set by an escape sequence
// and ended by a bell, a line end that would pass for a second entry, a
// screen clear, a carriage return and a delete.
const std::string kTitleKey = "esc\x1b]0;owned\x07";
const std::string kTwoLinesKey = "two\nlines";
const std::string kClearKey = "x\x1b[2J\r\x7f";

using ZibutilTerminalTest = ZibutilCommandsTest;

// What a terminal shows and what a pipe gets for a run whose output names
// the service's texts: escaped on the terminal, the exact bytes in the pipe.
TEST_F(ZibutilTerminalTest, OutsideTextIsEscapedOnATerminalOnly) {
  for (const std::string& key : {kTitleKey, kTwoLinesKey, kClearKey}) {
    server_.PutObject("bkt", key, "x");
  }
  server_.PutObject("bkt", "dir\x1b[5m/a", "x");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<Fault> fault;
    int stream;  // 1: standard output, 2: standard error
    bool whole;  // the stream holds just this; else it holds it among other lines
    std::string raw;
    std::string escaped;
  };
  Fault header{.when = MethodIs("HEAD"),
               .status = 200,
               .body = "",
               .headers = {{"X-Zib-Meta-Note", "a\x1b]0;t\x07z"}}};
  // Every attempt of the retries is refused.
  Fault refused = Fault::ErrorDocument(MethodIs("GET"), 403, "AccessDenied", "no\x1b[2J way");
  refused.times = -1;
  const Case cases[] = {
      {"short listing",
       {"ls", "-s", "zib://bkt/"},
       {},
       1,
       true,
       "zib://bkt/dir\x1b[5m/a\nzib://bkt/esc\x1b]0;owned\x07\nzib://bkt/two\nlines\n"
       "zib://bkt/x\x1b[2J\r\x7f\nObject Number is: 4\n",
       "zib://bkt/dir\\x1b[5m/a\nzib://bkt/esc\\x1b]0;owned\\a\nzib://bkt/two\\nlines\n"
       "zib://bkt/x\\x1b[2J\\r\\x7f\nObject Number is: 4\n"},
      {"directories",
       {"ls", "-d", "zib://bkt/"},
       {},
       1,
       true,
       "zib://bkt/esc\x1b]0;owned\x07\nzib://bkt/two\nlines\nzib://bkt/x\x1b[2J\r\x7f\n"
       "zib://bkt/dir\x1b[5m/\nObject and Directory Number is: 4\n",
       "zib://bkt/esc\\x1b]0;owned\\a\nzib://bkt/two\\nlines\nzib://bkt/x\\x1b[2J\\r\\x7f\n"
       "zib://bkt/dir\\x1b[5m/\nObject and Directory Number is: 4\n"},
      {"long listing",
       {"ls", "zib://bkt/two"},
       {},
       1,
       false,
       "  zib://bkt/two\nlines\nObject Number is: 1\n",
       "  zib://bkt/two\\nlines\nObject Number is: 1\n"},
      {"headers",
       {"stat", "zib://bkt/" + kTwoLinesKey},
       header,
       1,
       false,
       "X-Zib-Meta-Note             : a\x1b]0;t\x07z\n",
       "X-Zib-Meta-Note             : a\\x1b]0;t\\az\n"},
      {"error line",
       {"stat", "zib://bkt/gone", "--retry-times", "1"},
       refused,
       2,
       false,
       "ErrorMessage=\"no\x1b[2J way\"",
       "ErrorMessage=\"no\\x1b[2J way\""},
  };
  for (const Case& c : cases) {
    for (int terminal : {0, c.stream, 3 - c.stream}) {
      SCOPED_TRACE(std::string(c.name) + " with the terminal on " + std::to_string(terminal));
      server_.ClearFaults();
      if (c.fault) server_.Inject(*c.fault);
      Process p = Cloud(c.args, terminal);
      const std::string& written = c.stream == 1 ? p.out : p.err;
      const std::string& expected = terminal == c.stream ? c.escaped : c.raw;
      if (c.whole) {
        EXPECT_EQ(written, expected);
      } else {
        EXPECT_THAT(written, HasSubstr(expected));
      }
    }
  }
}

// The notice of a batch run's report names the service's message.
TEST_F(ZibutilTerminalTest, TheReportNoticeEscapesTheServicesMessage) {
  server_.PutObject("bkt", "p/a", "x");
  for (int terminal : {0, 1}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "in a file");
    server_.ClearFaults();
    Fault failed = Fault::ErrorDocument(MethodIs("PUT"), 500, "InternalError", "boom\x1b]0;t\x07!");
    failed.times = -1;
    server_.Inject(failed);
    Process p =
        Cloud({"set-acl", "zib://bkt/p/", "private", "-r", "-f", "--output-dir", home_ + "/out"},
              terminal);
    EXPECT_EQ(p.status, 1);
    EXPECT_THAT(p.err, testing::StartsWith("Error: failed entries: 1, see more information in "
                                           "file: " +
                                           home_ + "/out/zibutil_report_"));
    if (!terminal) {
      EXPECT_EQ(p.out.find('\r'), std::string::npos) << p.out;
    }
    EXPECT_THAT(p.out, HasSubstr(terminal ? "ErrorMessage=\"boom\\x1b]0;t\\a!\""
                                          : "ErrorMessage=\"boom\x1b]0;t\x07!\""));
  }
}

// The texts of a console line rewritten in place on a terminal `columns`
// wide, in the order shown. Each follows its take-back of the text before: a
// carriage return and an erase of the row, then the cursor up and an erase
// for each other row that the last line of that text took (none after a line
// end). The texts are ASCII: a column a byte.
std::vector<std::string> RedrawnTexts(const std::string& out, size_t columns) {
  const std::regex takeBack("\r\x1b\\[K((\x1b\\[A\x1b\\[K)*)");
  std::vector<std::string> texts;
  std::vector<size_t> ups;
  size_t from = 0;
  for (auto m = std::sregex_iterator(out.begin(), out.end(), takeBack); m != std::sregex_iterator();
       ++m) {
    if (texts.empty()) {
      EXPECT_EQ(m->position(), 0) << "all of it is rewritten: " << out;
    } else {
      texts.back() = out.substr(from, static_cast<size_t>(m->position()) - from);
    }
    ups.push_back((*m)[1].length() / std::string("\x1b[A\x1b[K").size());
    texts.emplace_back();
    from = static_cast<size_t>(m->position() + m->length());
  }
  if (texts.empty()) return texts;
  texts.back() = out.substr(from);
  EXPECT_EQ(ups[0], 0u);
  for (size_t i = 1; i < texts.size(); ++i) {
    const std::string& before = texts[i - 1];
    const std::string last = before.substr(before.rfind('\n') + 1);
    const size_t rows = last.empty() ? 0 : (last.size() - 1) / columns;
    EXPECT_EQ(ups[i], rows) << "after \"" << before << "\"";
  }
  return texts;
}

// rm -r, set-acl -r, set-meta -r and restore -r over 30 objects: in a pipe
// each progress line and the last line are plain lines, as cp writes them,
// a progress line a second at most; on a terminal each line rewrites the one
// before in place, on two rows at 40 columns as on one at 80 (the width of a
// terminal that does not tell).
TEST_F(ZibutilTerminalTest, BatchProgressLinesInAPipeAndOnATerminal) {
  struct Case {
    std::vector<std::string> args;
    std::string progress;  // the running lines, as a pattern
    std::string last;
    size_t lines;  // progress lines and the last one on a terminal
  };
  const Case cases[] = {
      {{"set-acl", "zib://bkt/p/", "private", "-r", "-f", "-j", "1"},
       "(Scanned [0-9]+ objects\\. Setted acl on [0-9]+ objects\\.|Total 30 objects\\. Setted acl "
       "on [0-9]+ objects, Progress: [0-9]+%)",
       "Succeed: Total 30 objects. Setted acl on 30 objects.\n",
       31},
      {{"set-meta", "zib://bkt/p/", "X-Zib-Meta-A:b", "-u", "-r", "-f", "-j", "2", "-L", "EN"},
       "(Scanned [0-9]+ objects\\. Setted meta on [0-9]+ objects\\.|Total 30 objects\\. Setted "
       "meta on [0-9]+ objects, Progress: [0-9]+%)",
       "Succeed: Total 30 objects. Setted meta on 30 objects.\n",
       31},
      {{"restore", "zib://bkt/p/", "-r", "-f"},
       "(Scanned [0-9]+ objects\\. Restored [0-9]+ objects\\.|Total 30 objects\\. Restored "
       "[0-9]+ objects, Progress: [0-9]+%)",
       "Succeed: Total 30 objects. Restored 30 objects.\n",
       31},
      // One progress line per page of the listing.
      {{"rm", "zib://bkt/p/", "-r", "-f"},
       "(Scanned [0-9]+ objects\\. Removed [0-9]+ objects\\.|Total 30 objects\\. Removed [0-9]+ "
       "objects\\. Progress: [0-9]+%)",
       "Succeed: Total 30 objects. Removed 30 objects.\n",
       2},
  };
  struct Screen {
    int terminal;
    unsigned short columns;
  };
  for (const Case& c : cases) {
    for (const Screen output : {Screen{0, 0}, Screen{1, 0}, Screen{1, 40}}) {
      const int terminal = output.terminal;
      SCOPED_TRACE(c.args[0] +
                   (terminal ? " on a terminal of " + std::to_string(output.columns) + " columns"
                             : " in a pipe"));
      for (int i = 0; i < 30; ++i) {
        server_.PutObject("bkt", "p/" + std::to_string(100 + i), "x", "Archive");
      }
      std::vector<std::string> args = c.args;
      if (c.args[0] != "rm") args.insert(args.end(), {"--output-dir", home_ + "/out"});
      const auto started = std::chrono::steady_clock::now();
      Process p = Cloud(args, terminal, output.columns);
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::steady_clock::now() - started);
      ASSERT_EQ(p.status, 0) << p.err;
      const std::regex progress(c.progress);
      if (terminal == 0) {
        EXPECT_EQ(p.out.find('\r'), std::string::npos) << p.out;
        ASSERT_TRUE(p.out.ends_with(c.last)) << p.out;
        std::vector<std::string> lines;
        std::istringstream in(p.out.substr(0, p.out.size() - c.last.size()));
        for (std::string line; std::getline(in, line);) {
          EXPECT_TRUE(std::regex_match(line, progress)) << line;
          lines.push_back(line + "\n");
        }
        // The first comes a second after the run began at the earliest.
        EXPECT_LE(lines.size(), static_cast<size_t>(seconds.count())) << p.out;
        continue;
      }
      // rm's empty bucket part ends it with one more take-back.
      std::vector<std::string> texts =
          RedrawnTexts(p.out, output.columns > 0 ? output.columns : 80);
      if (c.args[0] == "rm") {
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), "") << p.out;
        texts.pop_back();
      }
      ASSERT_EQ(texts.size(), c.lines) << p.out;
      EXPECT_EQ(texts.back(), c.last);
      for (size_t i = 0; i + 1 < texts.size(); ++i) {
        EXPECT_TRUE(std::regex_match(texts[i], progress)) << texts[i];
      }
    }
  }
}

// While cp waits for the answer to its overwrite question, another task's
// failure waits to tell where the report lies: the question stays whole and
// last on the screen. Once answered, typed or not, it keeps its row above
// the notice and the last line, at 40 columns as at 80.
TEST_F(ZibutilTerminalTest, AQuestionStaysOnTheScreenWhileItWaitsAndOnceAnswered) {
  struct Case {
    const char* what;
    bool typed;          // standard input is the terminal; else a pipe
    std::string answer;  // written once the failure is in the report
    std::string shown;   // what the terminal shows of it
    unsigned short columns;
  };
  const Case cases[] = {
      {"typed", true, "n\n", "n", 80},
      {"typed at 40 columns", true, "n\n", "n", 40},
      {"the end of input typed", true, "\x04", "", 80},
      {"from a pipe", false, "n\n", "", 80},
      {"the end of a pipe at 40 columns", false, "", "", 40},
  };
  const std::string tree = home_ + "/tree", out = home_ + "/out";
  std::filesystem::create_directories(tree + "/zz/yy");
  std::ofstream(tree + "/a.txt") << "new";
  ASSERT_EQ(mkfifo((tree + "/zz/yy/fifo").c_str(), 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder of its own each time, where only a.txt is there already.
    const std::string to = "t" + std::to_string(&c - cases);
    const std::string question = "cp: overwrite \"zib://bkt/" + to + "/a.txt\"(y or N)?";
    std::filesystem::remove_all(out);
    server_.PutObject("bkt", to + "/a.txt", "old");
    // The two tasks beside the question's are held until it is asked.
    Fault held;
    held.when = fakes::zib::PathStartsWith("/bkt/" + to + "/zz");
    held.kind = Fault::Kind::kStall;
    held.after_bytes = -1;
    held.times = -1;
    server_.Inject(held);
    RunningProgram p = StartProgram(
        BinaryPath(ZIBUTIL_PATH),
        {"cp", "tree", "zib://bkt/" + to, "-r", "--output-dir", out, "-e", server_.endpoint(), "-i",
         "AK", "-k", "secret"},
        {{"HOME", home_}, {"LANG", "C"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"TERM", "xterm"}},
        home_, StartTerminal{.columns = c.columns, .typed = c.typed});
    const auto screenNow = [&] {
      TerminalScreen screen(c.columns, 50);
      screen.Feed(p.ShownSoFar());
      return screen.Lines();
    };
    // A run that never gets there is ended, not left waiting for its answer.
    const auto giveUp = [&](const std::string& what) {
      ADD_FAILURE() << what << p.ShownSoFar() << p.OutputSoFar();
      kill(p.pid, SIGKILL);
      EndProgram(p);
      server_.ClearFaults();
      server_.Release();
    };
    if (!WaitUntil([&] {
          const std::vector<std::string> lines = screenNow();
          return server_.Stalled() == 2 && !lines.empty() && lines.back() == question;
        })) {
      giveUp("never asked: ");
      continue;
    }
    server_.ClearFaults();
    server_.Release();
    const auto failureReported = [&] {
      if (!std::filesystem::exists(out)) return false;
      for (const auto& entry : std::filesystem::directory_iterator(out)) {
        if (ReadFile(entry.path()).find("[Error]") != std::string::npos) return true;
      }
      return false;
    };
    if (!WaitUntil(failureReported)) {
      giveUp("no failure in the report: ");
      continue;
    }
    EXPECT_THAT(screenNow(), testing::ElementsAre(question)) << "the notice waits";
    ASSERT_EQ(write(p.input, c.answer.data(), c.answer.size()),
              static_cast<ssize_t>(c.answer.size()));
    const int status = EndProgram(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    TerminalScreen screen(c.columns, 50);
    screen.Feed(p.shown);
    EXPECT_THAT(screen.History(), testing::ElementsAre());
    EXPECT_THAT(
        screen.Lines(),
        testing::ElementsAre(
            c.shown.empty() ? question : question + " " + c.shown,
            testing::AllOf(testing::StartsWith("Error occurs, message: "), HasSubstr("is a FIFO"),
                           HasSubstr(". See more information in file: " + out + "/")),
            testing::StartsWith("FinishWithError: ")))
        << p.shown;
    EXPECT_EQ(server_.Object("bkt", to + "/a.txt"), "old");
  }
}

// An answer typed before its question shows, which the terminal echoed
// above it, leaves the question whole on its rows once answered, and what
// follows starts below it; the terminal's echo never ended the question's
// row. cp's overwrite question is typed at while the server holds the
// existence check; the questions the batch commands ask before they begin,
// before the program starts.
TEST_F(ZibutilTerminalTest, AnAnswerTypedBeforeTheQuestionShowsLeavesItWhole) {
  std::ofstream(home_ + "/a.txt") << "new";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string answer;
    bool heldCheck;  // typed while the existence check is held, else before the start
    std::string question;
    std::string next;  // the start of the line below it
    unsigned short columns;
    std::function<bool()> done;
  };
  const auto overwritten = [&] { return server_.Object("bkt", "ta/a.txt") == "new"; };
  const Case cases[] = {
      {"cp",
       {"cp", "a.txt", "zib://bkt/ta/a.txt"},
       "y",
       true,
       "cp: overwrite \"zib://bkt/ta/a.txt\"(y or N)?",
       "Succeed: Total num: 1, size: 3.",
       80,
       overwritten},
      {"cp at 30 columns",
       {"cp", "a.txt", "zib://bkt/ta/a.txt"},
       "y",
       true,
       "cp: overwrite \"zib://bkt/ta/a.txt\"(y or N)?",
       "Succeed: Total num: 1, size: 3.",
       30,
       overwritten},
      {"rm -r",
       {"rm", "zib://bkt/p/", "-r"},
       "y",
       false,
       "Do you really mean to remove recursively objects of zib://bkt/p/(y or N)?",
       "Succeed: Total 2 objects. Removed 2 objects.",
       60,
       [&] { return !server_.Object("bkt", "p/1"); }},
      {"set-acl's acl",
       {"set-acl", "zib://bkt/ta/a.txt"},
       "private",
       false,
       "Please enter the acl you want to set on the object(public-read-write, public-read, "
       "private, default):",
       "",
       80,
       [&] {
         return std::ranges::any_of(server_.requests(), [](const RecordedRequest& r) {
           return r.method == "PUT" && r.Param("acl") &&
                  r.HeaderValue("X-Zib-Object-Acl") == "private";
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.PutObject("bkt", "ta/a.txt", "old");
    server_.PutObject("bkt", "p/1", "x");
    server_.PutObject("bkt", "p/2", "x");
    Fault held;
    held.when = MethodIs("HEAD");
    held.kind = Fault::Kind::kStall;
    held.after_bytes = -1;
    if (c.heldCheck) server_.Inject(held);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-e", server_.endpoint(), "-i", "AK", "-k", "secret"});
    RunningProgram p = StartProgram(
        BinaryPath(ZIBUTIL_PATH), args, {{"HOME", home_}, {"LANG", "C"}, {"TERM", "xterm"}}, home_,
        StartTerminal{.columns = c.columns,
                      .typed = true,
                      .typed_ahead = c.heldCheck ? "" : c.answer + "\n"});
    if (c.heldCheck) {
      ASSERT_TRUE(WaitUntil([&] { return server_.Stalled() == 1; })) << p.OutputSoFar();
      const std::string typed = c.answer + "\n";
      ASSERT_EQ(write(p.input, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
      const std::string echo = c.answer + "\r\n";
      EXPECT_TRUE(WaitUntil([&] { return p.ShownSoFar() == echo; })) << p.shown;
      server_.ClearFaults();
      server_.Release();
    }
    const int status = EndProgram(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << p.shown;
    TerminalScreen screen(c.columns, 50);
    screen.Feed(p.shown);
    const std::vector<std::string> lines = screen.Lines();
    ASSERT_GE(lines.size(), 2u) << p.shown;
    EXPECT_EQ(lines[0], c.answer);
    EXPECT_EQ(lines[1], c.question);
    if (!c.next.empty()) {
      ASSERT_GE(lines.size(), 3u) << p.shown;
      EXPECT_THAT(lines[2], testing::StartsWith(c.next));
    }
    EXPECT_EQ(screen.Screen().back(), "") << "the last row is ended: " << p.shown;
    EXPECT_TRUE(c.done()) << "the answer was taken";
    server_.ClearRequests();
  }
}

// Where TERM names a terminal without cursor control, the progress lines of
// cp and of the batch commands are redrawn with carriage returns and blanks
// alone: a text of one row is blanked out and written again, one of more
// rows stays whole above the next, and the last line stays last.
TEST_F(ZibutilTerminalTest, ATerminalWithoutCursorControlGetsNoEscape) {
  term_ = "dumb";
  for (int i = 0; i < 30; ++i) server_.PutObject("bkt", "p/" + std::to_string(100 + i), "x");
  const std::string progress =
      "(Scanned [0-9]+ objects\\. Setted acl on [0-9]+ objects\\.|Total 30 objects\\. Setted "
      "acl on [0-9]+ objects, Progress: [0-9]+%)";
  for (const unsigned short columns : {80, 40}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    Process p = Cloud({"set-acl", "zib://bkt/p/", "private", "-r", "-f", "-j", "1", "--output-dir",
                       home_ + "/out"},
                      1, columns);
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out.find('\x1b'), std::string::npos) << p.out;
    EXPECT_NE(p.out.find('\r'), std::string::npos) << p.out;
    TerminalScreen screen(columns, 50);
    screen.Feed(p.out);
    std::vector<std::string> lines = screen.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Succeed: Total 30 objects. Setted acl on 30 objects.");
    lines.pop_back();
    // At 80 columns each text takes one row: each is taken back but the last.
    if (columns == 80) {
      EXPECT_THAT(lines, testing::ElementsAre());
    }
    for (const std::string& line : lines) {
      EXPECT_TRUE(std::regex_match(line, std::regex(progress))) << line;
    }
  }
}

}  // namespace
