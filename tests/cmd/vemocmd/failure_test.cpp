/*
 * Checks how a command's final result becomes an exit status and the text of the two output
 * streams. End passes a result to ExitOnError under a memory console, a fixed colour setting and a
 * scoped exit handler, then returns what it saw as an Ended. The tests cover tagged failures, a
 * config file error, a content error and success.
 */
#include "cmd/vemocmd/app/failure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/console.h"
#include "base/exit.h"
#include "cmd/vemocmd/app/options/root_config_binding.h"
#include "vemocmd/console/output.h"
#include "vemocmd/core/request.h"

namespace app {
namespace {

struct Ended {
  int status = 0;
  std::string out;
  std::string err;
};

Ended End(const base::Result<void>& done, bool colour = false) {
  base::MemoryConsole console;
  base::ScopedConsole use_console(console);
  base::ScopedColor use_colour(colour);
  base::ScopedExitHandler exits;
  Ended ended;
  try {
    // Returns for a success; for an error the exit arrives as base::ExitCalled, so the test
    // process lives on and the status is read in the catch.
    ExitOnError(done);
    ended.status = 0;
  } catch (const base::ExitCalled& e) {
    ended.status = e.status;
  }
  ended.out = console.out_text();
  ended.err = console.err_text();
  return ended;
}

// The detail attached to the error picks the line. Without one the message follows a FAILED tag,
// coloured on request; ConfigFileError brings its own prefix, which stays plain even with colour
// on.
TEST(FailureTest, EachErrorEndsWithItsLineAndStatus) {
  const std::string reason = "open gone.toml: no such file or directory";
  struct Case {
    base::Result<void> done;
    bool colour;
    int status;
    std::string out;
  } cases[] = {
      {base::Fail(base::ErrorKind::kUnknown, "boom"), false, -1, "[FAILED] boom\n"},
      {base::Fail(base::ErrorKind::kUnknown, "boom"), true, -1, "[\x1b[91mFAILED\x1b[0m] boom\n"},
      {base::Fail(base::ErrorKind::kNotFound, reason, std::make_shared<ConfigFileError>()), true,
       -1, "Failed to read config: " + reason + "\n"},
  };
  for (const Case& c : cases) {
    Ended ended = End(c.done, c.colour);
    EXPECT_EQ(ended.status, c.status) << c.out;
    EXPECT_EQ(ended.out, c.out);
    EXPECT_EQ(ended.err, "");
  }
}

TEST(FailureTest, ABodyJsonCannotHoldIsTheLoggersFatalLine) {
  Ended ended = End(base::Fail(base::ErrorKind::kInvalidArgument, "json: unsupported value: NaN",
                               std::make_shared<core::ContentError>()));
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.out, "");
  EXPECT_THAT(ended.err,
              testing::MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                    "json: unsupported value: NaN\n"));
}

TEST(FailureTest, SuccessEndsNothing) {
  Ended ended = End({});
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.out, "");
  EXPECT_EQ(ended.err, "");
}

}  // namespace
}  // namespace app
