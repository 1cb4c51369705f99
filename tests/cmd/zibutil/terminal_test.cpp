// The zibutil program on a terminal and in a pipe, against the local object
// storage: how the batch commands' progress lines show on either.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/zibutil/commands_fixture.h"

namespace {

using ZibutilTerminalTest = ZibutilCommandsTest;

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
