// The vemocmd executable on a terminal and in a pipe, against the platform
// test server, when names and messages of the platform hold control
// characters: escaped on a terminal, with the tool's own colours kept; the
// exact bytes in a pipe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cmd/vemocmd/run_vemocmd.h"
#include "fakes/platform/server.h"

namespace {

using testing::HasSubstr;

class VemocmdTerminalTest : public testing::Test {
 protected:
  VemocmdTerminalTest() {
    fakes::platform::Options options;
    options.access_id = "id";
    options.access_key = "key";
    server_ = std::make_unique<fakes::platform::Server>(options);
    EXPECT_TRUE(server_->Start());
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vemocmd-terminal-XXXXXX").string();
    home_ = mkdtemp(pattern.data());
  }
  ~VemocmdTerminalTest() override { std::filesystem::remove_all(home_); }

  // `terminal` 1 puts standard output on a terminal that shows colours.
  Process Run(std::vector<std::string> args, int terminal) {
    args.insert(args.begin(), {"--access_id", "id", "--access_key", "key", "--endpoint",
                               server_->endpoint(), "--authentication", "zot"});
    return RunProgram(BinaryPath(VEMOCMD_PATH), std::move(args),
                      {{"HOME", home_}, {"TERM", "xterm"}, {"DEBUG", ""}}, {.terminal = terminal});
  }

  std::unique_ptr<fakes::platform::Server> server_;
  std::string home_;
};

// What is left of a terminal's output without the tool's colours: no control
// character but the line ends.
std::string WithoutColours(const std::string& out) {
  return std::regex_replace(out, std::regex("\x1b\\[(0|32|91|92|94)m"), "");
}

TEST_F(VemocmdTerminalTest, PlatformTextIsEscapedOnATerminalOnly) {
  const std::string title = "svc\x1b]0;owned\x07";
  server_->AddService("cn-shanghai", title, nlohmann::json::object(), {"Running"});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<fakes::platform::ScriptedReply> reply;
    std::string raw;
    std::string shown;  // on the terminal, colours aside
    bool tagged;        // a tagged line, whose tag shows in its colour
  };
  const Case cases[] = {
      {"a table", {"list"}, {}, "| " + title + " |", "| svc\\x1b]0;owned\\a |", false},
      // A message keeps its line ends.
      {"the failed line of a platform error",
       {"desc", "cn-shanghai/svc"},
       fakes::platform::ScriptedReply{
           "GET",
           "/api/services/cn-shanghai/svc",
           {400, R"({"Code":400,"RequestId":"R\u001b[5m","Message":"gone\u001b[2J\nnow"})"}},
       "[RequestId]: R\x1b[5m\n[FAILED] gone\x1b[2J\nnow\n",
       "[RequestId]: R\\x1b[5m\n[FAILED] gone\\x1b[2J\nnow\n",
       true},
      {"a tagged line of a platform message",
       {"mirror", "-t", "a", "-r", "30", "cn-shanghai/svc"},
       fakes::platform::ScriptedReply{
           "PUT",
           "/api/services/cn-shanghai/svc/mirror",
           {200, R"({"Code":200,"RequestId":"R-1","Message":"mirrored\u001b]0;x\u0007\r"})"}},
       "[OK] mirrored\x1b]0;x\x07\r\n",
       "[OK] mirrored\\x1b]0;x\\a\\r\n",
       true},
  };
  for (const Case& c : cases) {
    for (int terminal : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (terminal ? " on a terminal" : " in a pipe"));
      if (c.reply) server_->Script(*c.reply);
      Process p = Run(c.args, terminal);
      if (terminal == 0) {
        EXPECT_THAT(p.out, HasSubstr(c.raw));
        continue;
      }
      const std::string shown = WithoutColours(p.out);
      EXPECT_THAT(shown, HasSubstr(c.shown));
      EXPECT_TRUE(std::ranges::all_of(shown, [](char ch) {
        return ch == '\n' || static_cast<unsigned char>(ch) >= 0x20;
      })) << p.out;
      if (c.tagged) {
        EXPECT_NE(shown, p.out) << "the tag shows in its colour: " << p.out;
      }
    }
  }
}

}  // namespace
