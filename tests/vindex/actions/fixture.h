// Runs vindex command lines in-process against a local fake platform.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/env.h"
#include "base/exit.h"
#include "cmd/vemocmd/app/root.h"
#include "fakes/platform/server.h"

namespace vindex {

// What one in-process run leaves behind. The status stays 0 unless Execute returns false or the
// command exits by itself.
struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

class VIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }

  // The command line after the root settings of `mode` ("jwt", "anonymous").
  Outcome Run(const std::vector<std::string>& args, const std::string& mode = "anonymous") {
    std::vector<std::string> line = {"-e",    server_.endpoint(), "-a", mode, "-i", "id", "-k",
                                     "secret"};
    line.insert(line.end(), args.begin(), args.end());
    // Console and exit handler are replaced for this call only; their guards undo it on return.
    // The handler makes an exit arrive as ExitCalled, so the test process lives on.
    base::MemoryConsole console;
    base::ScopedConsole scoped_console(console);
    base::ScopedExitHandler exit_handler;
    Outcome outcome;
    try {
      // A new command tree for each run keeps flag values of an earlier run from leaking into this
      // one.
      auto root = app::NewVemoCommand();
      if (!root->Execute(line)) outcome.status = 1;
    } catch (const base::ExitCalled& exit) {
      outcome.status = exit.status;
    }
    outcome.out = console.out_text();
    outcome.err = console.err_text();
    return outcome;
  }

  // The requests of one method and decoded path, in order.
  std::vector<fakes::platform::RecordedRequest> Sent(const std::string& method,
                                                     const std::string& path) {
    std::vector<fakes::platform::RecordedRequest> out;
    for (auto& r : server_.requests()) {
      if (r.method == method && r.path == path) out.push_back(r);
    }
    return out;
  }

  // The temporary stream closes at the end of its statement, so the text is on disk before the
  // path is returned. A second call in the same test replaces the first text.
  std::string WriteFile(const std::string& text) {
    std::ofstream(file_) << text;
    return file_.string();
  }

  // Removing a file that was never written is no error, so tests without WriteFile need no special
  // case.
  void TearDown() override {
    std::filesystem::remove(file_);
    std::filesystem::remove_all(home_);
  }

  // Must stay the first member: file_ and env_ are built from it, and members are initialized in
  // declaration order.
  std::filesystem::path home_ = [] {
    auto dir = std::filesystem::temp_directory_path() / ("vindex_home_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir;
  }();
  // Lies beside the home directory, not in it, hence its own removal in TearDown.
  std::filesystem::path file_ = home_.string() + ".json";
  base::MapEnvironment env_{{{"HOME", home_.string()}}};
  base::ScopedEnvironment scoped_env_{env_};
  base::FakeClock clock_;
  base::ScopedClock scoped_clock_{clock_};
  fakes::platform::Server server_{{.access_id = "id", .access_key = "secret"}};
};

}  // namespace vindex
