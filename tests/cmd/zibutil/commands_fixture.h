// The zibutil program as a process against the local object storage, in a
// scratch home, in the zone ABC eight hours east of UTC.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "build_paths/build_paths.h"
#include "cmd/run_program.h"
#include "fakes/zib/server.h"

namespace {

class ZibutilCommandsTest : public testing::Test {
 protected:
  ZibutilCommandsTest() : server_(ServerOptions()) {
    EXPECT_TRUE(server_.Start());
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zibutil-commands-XXXXXX").string();
    home_ = mkdtemp(pattern.data());
  }
  ~ZibutilCommandsTest() override { std::filesystem::remove_all(home_); }

  static fakes::zib::Options ServerOptions() {
    fakes::zib::Options options;
    options.access_id = "AK";
    options.access_key = "secret";
    return options;
  }

  // In the scratch home; `terminal` 1 or 2 puts that output on a terminal
  // `columns` wide (0: one that does not tell).
  Process Run(std::vector<std::string> args, const std::string& input = "", int terminal = 0,
              unsigned short columns = 0) {
    return RunProgram(BinaryPath(ZIBUTIL_PATH), std::move(args),
                      {{"HOME", home_},
                       {"LANG", "C"},
                       {"LC_ALL", ""},
                       {"LC_MESSAGES", ""},
                       {"TZ", "ABC-8"},
                       {"TERM", term_}},
                      {.input = input, .terminal = terminal, .columns = columns});
  }
  // With the server's endpoint and credentials.
  Process Cloud(std::vector<std::string> args, int terminal = 0, unsigned short columns = 0) {
    for (const char* arg : {"-e", "", "-i", "AK", "-k", "secret"}) args.push_back(arg);
    args[args.size() - 5] = server_.endpoint();
    return Run(std::move(args), "", terminal, columns);
  }
  std::vector<fakes::zib::RecordedRequest> Requests() const { return server_.requests(); }
  // An object last modified at 2025-01-01 00:00:00 UTC.
  void PutAtNewYear(const std::string& bucket, const std::string& key, std::string data) {
    base::FakeClock clock(base::SystemTime(std::chrono::seconds(1735689600)));
    base::ScopedClock pinned(clock);
    server_.PutObject(bucket, key, std::move(data));
  }

  fakes::zib::Server server_;
  std::string home_;
  // The terminal's kind, as TERM names it.
  std::string term_ = "xterm";
};

}  // namespace
