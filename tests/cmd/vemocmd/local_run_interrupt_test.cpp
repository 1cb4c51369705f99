// `test` and `makeimage` interrupted in-process, with docker scripted: the
// run removes its container and hands the interrupt's status back, and the
// command layer ends the process on the tool's thread, where the test's exit
// handler sees it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/env.h"
#include "base/exit.h"
#include "base/process.h"
#include "cmd/vemocmd/app/root.h"
#include "util/viper/test_support.h"

namespace app {
namespace {

// A docker whose `logs -f` sends the signal to this process and then follows
// the container until it is removed.
class InterruptingDocker {
 public:
  base::Result<base::ProcessResult> Run(const base::ProcessSpec& spec) {
    const std::string line = spec.argv.size() == 3 ? spec.argv[2] : "";
    std::unique_lock lock(mu_);
    lines_.push_back(line);
    base::ProcessResult result;
    if (line.find(" run -d ") != std::string::npos) result.out = "c1\n";
    if (line == "docker rm -f c1") {
      removed_ = true;
      changed_.notify_all();
    }
    if (line == "docker logs -f c1") {
      kill(getpid(), signal_);
      changed_.wait_for(lock, std::chrono::seconds(30), [this] { return removed_; });
    }
    return result;
  }

  void Reset(int signal) {
    std::lock_guard lock(mu_);
    signal_ = signal;
    removed_ = false;
    lines_.clear();
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int signal_ = SIGINT;
  bool removed_ = false;
  std::vector<std::string> lines_;
};

TEST(LocalRunInterruptTest, TheCommandLayerEndsTheProcessWithTheRunsStatus) {
  // Never destroyed: after the interrupt the run's steps may still be
  // returning from the scripted `logs -f` when the test moves on.
  static InterruptingDocker& docker = *new InterruptingDocker;
  static base::FakeProcessRunner& runner =
      *new base::FakeProcessRunner([](const base::ProcessSpec& spec) { return docker.Run(spec); });
  struct Case {
    const char* command;
    int signal;
    int status;
  };
  for (const Case& c :
       {Case{"test", SIGINT, 0}, Case{"makeimage", SIGINT, 130},
        Case{"test", SIGTERM, 128 + SIGTERM}, Case{"makeimage", SIGHUP, 128 + SIGHUP}}) {
    SCOPED_TRACE(std::string(c.command) + " " + strsignal(c.signal));
    docker.Reset(c.signal);
    viper::testing::TempDir home;
    base::MapEnvironment env({{"HOME", home.path()}});
    base::ScopedEnvironment use_env(env);
    base::MemoryConsole console;
    base::ScopedConsole use_console(console);
    base::FakeClock clock;
    base::ScopedClock use_clock(clock);
    base::ScopedProcessRunner use_runner(runner);
    base::ScopedExitHandler exits;
    int status = -1000;
    try {
      NewVemoCommand()->Execute(
          {c.command, R"({"name":"svc","image":"svc:1","baseimage":"b:1"})", "-p", "5000"});
      ADD_FAILURE() << "the process did not end";
    } catch (const base::ExitCalled& exit) {
      status = exit.status;
    }
    EXPECT_EQ(status, c.status) << console.out_text();
    std::vector<std::string> lines = docker.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "docker rm -f c1") << console.out_text();
    EXPECT_NE(console.out_text().find("\n[OK] Kill container [c1]\n"), std::string::npos)
        << console.out_text();
    EXPECT_EQ(console.out_text().find("FAILED"), std::string::npos) << console.out_text();
  }
}

}  // namespace
}  // namespace app
