/*
 * Runs the command tree from app::NewVemoCommand on the words after the program name, once rand is
 * seeded, color decided and the log library started; both outcomes leave through base::Exit, with
 * 1 after the error text is printed and 0 otherwise.
 */
#include <glog/logging.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/exit.h"
#include "cmd/vemocmd/app/root.h"
#include "vemocmd/console/output.h"

int main(int argc, char** argv) {
  base::HoldClosedStandardOutput();
  const auto now = base::CurrentClock().Now().time_since_epoch();
  std::srand(
      static_cast<unsigned>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));

  base::DecideColor();
  // The libraries that log do so through this logger; the commands' logger flags set it up.
  google::InitGoogleLogging(argv[0]);
  // INFO is the lowest severity, so the flush covers the higher ones too.
  base::AtExit([] { google::FlushLogFiles(google::GLOG_INFO); });

  auto root = app::NewVemoCommand();
  if (auto done = root->Execute(std::vector<std::string>(argv + 1, argv + argc)); !done) {
    base::Err() << done.error().message() << "\n";
    base::Exit(1);
  }
  base::Exit(0);
}
