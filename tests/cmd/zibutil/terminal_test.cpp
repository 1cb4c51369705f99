// The zibutil program on a terminal and in a pipe, against the local object
// storage: what it writes, byte for byte, when keys and messages of the
// service hold control characters, and how the batch commands' progress
// lines show on either.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/zibutil/commands_fixture.h"

namespace {

using fakes::zib::Fault;
using fakes::zib::MethodIs;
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
    EXPECT_EQ(p.status, 0) << p.err;
    if (!terminal) {
      EXPECT_EQ(p.out.find('\r'), std::string::npos) << p.out;
    }
    EXPECT_THAT(p.out, HasSubstr(terminal ? "ErrorMessage=\"boom\\x1b]0;t\\a!\""
                                          : "ErrorMessage=\"boom\x1b]0;t\x07!\""));
  }
}

// The texts of a console line rewritten in place, in the order shown: what
// follows each carriage return, the blanks that clear a longer line left out.
std::vector<std::string> RewrittenTexts(const std::string& out) {
  const std::string plain = std::regex_replace(out, std::regex("\r +\r"), "\r");
  std::vector<std::string> texts;
  for (size_t at = plain.find('\r'); at != std::string::npos;) {
    const size_t next = plain.find('\r', at + 1);
    texts.push_back(plain.substr(at + 1, next == std::string::npos ? next : next - at - 1));
    at = next;
  }
  return texts;
}

// Those texts rewritten in place: a carriage return before each and, before
// one shorter than the longest shown so far, that many blanks and another one.
std::string Rewritten(const std::vector<std::string>& texts) {
  std::string bytes;
  size_t longest = 0;
  for (const std::string& text : texts) {
    if (text.size() < longest) {
      bytes += "\r" + std::string(longest, ' ');
    } else {
      longest = text.size();
    }
    bytes += "\r" + text;
  }
  return bytes;
}

// rm -r, set-acl -r, set-meta -r and restore -r over 30 objects: in a pipe
// each progress line and the last line are plain lines, as cp writes them;
// on a terminal each line rewrites the one before in place.
TEST_F(ZibutilTerminalTest, BatchProgressLinesInAPipeAndOnATerminal) {
  struct Case {
    std::vector<std::string> args;
    std::string progress;  // the running lines, as a pattern
    std::string last;
    size_t lines;  // progress lines and the last one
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
  for (const Case& c : cases) {
    for (int terminal : {0, 1}) {
      SCOPED_TRACE(c.args[0] + (terminal ? " on a terminal" : " in a pipe"));
      for (int i = 0; i < 30; ++i) {
        server_.PutObject("bkt", "p/" + std::to_string(100 + i), "x", "Archive");
      }
      std::vector<std::string> args = c.args;
      if (c.args[0] != "rm") args.insert(args.end(), {"--output-dir", home_ + "/out"});
      Process p = Cloud(args, terminal);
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
        EXPECT_EQ(lines.size() + 1, c.lines) << p.out;
        continue;
      }
      // The bytes of today's in-place rewrite: each text after a carriage
      // return, longer lines blanked first; rm's empty bucket part ends it
      // with one more blanking.
      std::vector<std::string> texts = RewrittenTexts(p.out);
      EXPECT_EQ(Rewritten(texts), p.out);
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

}  // namespace
