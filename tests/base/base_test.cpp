#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/color.h"
#include "base/console.h"
#include "base/env.h"
#include "base/error.h"
#include "base/exit.h"
#include "base/file.h"

namespace base {
namespace {

struct ServerDetail : ErrorDetail {
  int status = 503;
};

TEST(ErrorTest, KindMessageAndDetail) {
  Result<int> r = Fail(ErrorKind::kServer, "boom", std::make_shared<ServerDetail>());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::kServer);
  EXPECT_EQ(r.error().message(), "boom");
  ASSERT_NE(r.error().detail<ServerDetail>(), nullptr);
  EXPECT_EQ(r.error().detail<ServerDetail>()->status, 503);
  EXPECT_EQ(Error(ErrorKind::kIo, "x").detail<ServerDetail>(), nullptr);
}

// Only a regular file of bounded size is read: a FIFO would block the reader
// for ever (here a writer holds it open and never writes) and a device such
// as /dev/zero never ends.
TEST(ReadRegularFileTest, AnythingButABoundedRegularFileFailsAtOnce) {
  std::string pattern = (std::filesystem::temp_directory_path() / "base-file-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  const std::string fifo = dir + "/fifo", small = dir + "/small", big = dir + "/big";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  std::ofstream(small) << "0123456789";
  std::filesystem::create_symlink(small, dir + "/link");
  std::filesystem::create_symlink("/dev/zero", dir + "/zero");
  struct Case {
    std::string path;
    std::string content_or_error;
    bool ok;
  } cases[] = {
      {small, "0123456789", true},
      {dir + "/link", "0123456789", true},
      {fifo, "open " + fifo + ": not a regular file", false},
      {dir + "/zero", "open " + dir + "/zero: not a regular file", false},
      {"/dev/null", "open /dev/null: not a regular file", false},
      {small + "x", "open " + small + "x: no such file or directory", false},
      {dir, "read " + dir + ": is a directory", false},
  };
  for (const Case& c : cases) {
    Result<std::string> read = ReadRegularFile(c.path, 10);
    ASSERT_EQ(read.has_value(), c.ok) << c.path;
    EXPECT_EQ(c.ok ? *read : read.error().message(), c.content_or_error);
  }
  std::ofstream(big) << "01234567890";
  Result<std::string> tooBig = ReadRegularFile(big, 10);
  ASSERT_FALSE(tooBig);
  EXPECT_EQ(tooBig.error().message(), "read " + big + ": file too large");
  close(writer);
  std::filesystem::remove_all(dir);
}

TEST(ExitTest, HandlerSeesStatusAndStreamsAreFlushed) {
  MemoryConsole console;
  ScopedConsole use(console);
  ScopedExitHandler handler;
  try {
    Out() << "partial";
    Exit(-1);
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.status, -1);
  }
  EXPECT_EQ(console.out_text(), "partial");
}

// For real, in a child: buffered C output reaches its file, the AtExit
// functions run in order after it, and -1 ends with status 255.
TEST(ExitDeathTest, FlushesThenRunsAtExitFunctionsInOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = ::testing::TempDir() + "exit_test_output";
  std::remove(path.c_str());
  EXPECT_EXIT(
      {
        std::FILE* file = std::fopen(path.c_str(), "w");
        std::fputs("buffered;", file);  // left in the stream's buffer
        AtExit([&path] {
          std::FILE* again = std::fopen(path.c_str(), "a");
          std::fputs("first;", again);
          std::fclose(again);
        });
        AtExit([&path] {
          std::FILE* again = std::fopen(path.c_str(), "a");
          std::fputs("second", again);
          std::fclose(again);
        });
        Exit(-1);
      },
      ::testing::ExitedWithCode(255), "");
  std::FILE* file = std::fopen(path.c_str(), "r");
  ASSERT_NE(file, nullptr);
  char text[128] = {};
  std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  EXPECT_STREQ(text, "buffered;first;second");
}

TEST(EnvTest, HomeDirPrefersNonEmptyHome) {
  MapEnvironment env(std::map<std::string, std::string>{{"HOME", "/tmp/h"}});
  {
    ScopedEnvironment use(env);
    EXPECT_EQ(HomeDir(), "/tmp/h");
    env.Set("HOME", "");
    EXPECT_FALSE(HomeDir().empty());  // the password database answers
    EXPECT_NE(HomeDir(), "/tmp/h");
  }
}

TEST(ClockTest, FakeClockSleepsInstantly) {
  FakeClock clock;
  ScopedClock use(clock);
  SystemTime start = CurrentClock().Now();
  CurrentClock().Sleep(std::chrono::seconds(2));
  EXPECT_EQ(CurrentClock().Now() - start, std::chrono::seconds(2));
  ASSERT_EQ(clock.sleeps().size(), 1u);
}

TEST(ClockTest, Rfc3339NanoForms) {
  const SystemTime t{std::chrono::seconds(1700000000)};  // 2023-11-14T22:13:20Z
  struct Case {
    SystemTime time;
    std::chrono::seconds offset;
    std::string text;
  } cases[] = {
      {t, std::chrono::seconds(0), "2023-11-14T22:13:20Z"},
      {t, std::chrono::seconds(8 * 3600), "2023-11-15T06:13:20+08:00"},
      {t, std::chrono::seconds(-(3 * 3600 + 1800)), "2023-11-14T18:43:20-03:30"},
      {t + std::chrono::milliseconds(500), std::chrono::seconds(0), "2023-11-14T22:13:20.5Z"},
      {t + std::chrono::nanoseconds(123456789), std::chrono::seconds(3600),
       "2023-11-14T23:13:20.123456789+01:00"},
      {t + std::chrono::microseconds(1200), std::chrono::seconds(0), "2023-11-14T22:13:20.0012Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatRfc3339Nano(c.time, c.offset), c.text);
}

TEST(ClockTest, HttpDateForms) {
  using namespace std::chrono;
  const struct {
    SystemTime time;
    const char* text;
  } cases[] = {
      {sys_days(2024y / March / 5) + 7h + 8min + 9s + 999ms, "Tue, 05 Mar 2024 07:08:09 GMT"},
      {sys_days(2006y / January / 2) + 15h + 4min + 5s, "Mon, 02 Jan 2006 15:04:05 GMT"},
      {sys_days(2023y / December / 31) + 23h + 59min + 59s, "Sun, 31 Dec 2023 23:59:59 GMT"},
      // Before 1970 a fraction still belongs to the second it follows.
      {SystemTime(-500ms), "Wed, 31 Dec 1969 23:59:59 GMT"},
      {sys_days(1700y / February / 28), "Sun, 28 Feb 1700 00:00:00 GMT"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatHttpDate(c.time), c.text);
}

TEST(ClockTest, Rfc3339ReadingAndEachReadersForm) {
  using namespace std::chrono;
  const SystemTime t = sys_days(2024y / May / 1) + 8h + 30min;
  const Rfc3339Form plain, leap{.leap_second = true}, bounded{.bounded_offset = true};
  const std::string syntax = " as \"2006-01-02T15:04:05Z07:00\": cannot parse";
  struct Case {
    std::string text;
    Rfc3339Form form;
    std::optional<SystemTime> want;  // nullopt when refused with `error`
    std::string error = "";
  };
  const Case cases[] = {
      {"2024-05-01T08:30:00Z", plain, t},
      {"2024-05-01t08:30:00z", plain, t},
      {"2024-05-01T10:30:00+02:00", plain, t},
      {"2024-05-01T01:00:00-07:30", plain, t},
      {"2024-05-01T08:30:00.5Z", plain, t + 500ms},
      // Digits beyond the ninth are dropped, not rounded.
      {"2024-05-01T08:30:00.1234567899Z", plain, t + 123456789ns},
      {"1969-12-31T23:59:59.5Z", plain, SystemTime(-500ms)},
      // The object-storage reader takes a leap second; the others refuse it.
      {"2024-05-01T08:29:60Z", leap, t},
      {"2024-05-01T08:29:60Z", plain, std::nullopt, syntax},
      // The header reader refuses an offset no zone has; the others read it.
      {"2024-05-02T08:30:00+24:00", plain, t},
      {"2024-05-02T08:30:00+24:00", bounded, std::nullopt, syntax},
      {"2024-05-01T08:30:00+23:60", bounded, std::nullopt, syntax},
      {"2024-05-01T08:30:00", plain, std::nullopt, syntax},
      {"2024-05-01T08:30:00.Z", plain, std::nullopt, syntax},
      {"2024-05-01T08:30:00+0200", plain, std::nullopt, syntax},
      {"2024-05-01T08:30:00Zjunk", plain, std::nullopt, syntax},
      {"2024-02-30T08:30:00Z", plain, std::nullopt, syntax},
      {"2024-05-01T24:00:00Z", plain, std::nullopt, syntax},
      // Signs and blanks are no digits.
      {"2024-+5-01T08:30:00Z", plain, std::nullopt, syntax},
      {"2024- 5-01T08:30:00Z", plain, std::nullopt, syntax},
      {"+024-05-01T08:30:00Z", plain, std::nullopt, syntax},
      {std::string("2024-05-01T08:30:00\0Z", 21), plain, std::nullopt, syntax},
      {"", plain, std::nullopt, syntax},
      {"9999-12-31T23:59:59Z", plain, std::nullopt, ": out of range"},
      {"1600-01-01T00:00:00.5-23:59", bounded, std::nullopt, ": out of range"},
  };
  for (const Case& c : cases) {
    Result<SystemTime> got = ParseRfc3339(c.text, c.form);
    if (c.want) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().message();
      EXPECT_EQ(*got, *c.want) << c.text;
      continue;
    }
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().kind(), ErrorKind::kParse);
    EXPECT_EQ(got.error().message(), "parsing time \"" + c.text + "\"" + c.error) << c.text;
  }
}

TEST(ClockTest, CivilTimeWithinTheClocksYears) {
  using namespace std::chrono;
  const sys_days day = 2023y / November / 14;
  EXPECT_EQ(CivilTime(day, hours(22) + minutes(13) + seconds(20), milliseconds(500)),
            SystemTime(milliseconds(1700000000500)));
  EXPECT_EQ(CivilTime(day, -hours(24)), SystemTime(seconds(1700000000 - 80000 - 86400)));
  EXPECT_TRUE(CivilTime(2262y / January / 1, seconds(0)));
  EXPECT_TRUE(CivilTime(1678y / January / 1, seconds(0)));
  for (sys_days far : {sys_days(2262y / April / 11), sys_days(9999y / December / 31),
                       sys_days(1677y / September / 21), sys_days(0y / January / 1)}) {
    EXPECT_FALSE(CivilTime(far, seconds(0), nanoseconds(999999999)));
  }
}

TEST(ClockTest, LocalTimeIsReadInTheClocksZone) {
  // 2023-11-14 22:13:20.9 UTC.
  FakeClock clock(SystemTime(std::chrono::milliseconds(1700000000900)));
  ScopedClock use(clock);
  const struct {
    Zone zone;
    const char* text;
  } cases[] = {
      {{"UTC", std::chrono::seconds(0)}, "2023-11-14 22:13:20"},
      {{"CST", std::chrono::hours(8)}, "2023-11-15 06:13:20"},
      {{"NST", -std::chrono::minutes(3 * 60 + 30)}, "2023-11-14 18:43:20"},
  };
  for (const auto& c : cases) {
    clock.SetZone(c.zone);
    EXPECT_EQ(CurrentClock().LocalZone(clock.Now()).name, c.zone.name);
    EXPECT_EQ(FormatLocalTime(clock.Now(), "%Y-%m-%d %H:%M:%S"), c.text) << c.zone.name;
  }
}

// Outside text keeps its bytes in a file or a pipe and shows its control
// characters escaped on a terminal; a message keeps its line ends there and
// only the colours that Colorize writes.
TEST(ConsoleTest, OutsideTextOnATerminalAndElsewhere) {
  const std::string evil = "k\x1b]0;t\x07\n\x1b[2J\x1b[91m";
  const std::string message = "[\x1b[91mFAILED\x1b[0m] " + evil;
  const struct {
    bool terminal, colors;
    std::string out, message;
  } cases[] = {
      {false, false, evil, message},
      {false, true, evil, message},
      {true, true, "k\\x1b]0;t\\a\\n\\x1b[2J\\x1b[91m",
       "[\x1b[91mFAILED\x1b[0m] k\\x1b]0;t\\a\n\\x1b[2J\x1b[91m"},
      // Without colours none of the escapes is the tool's own.
      {true, false, "k\\x1b]0;t\\a\\n\\x1b[2J\\x1b[91m",
       "[\\x1b[91mFAILED\\x1b[0m] k\\x1b]0;t\\a\n\\x1b[2J\\x1b[91m"},
  };
  for (const auto& c : cases) {
    MemoryConsole console("", c.terminal);
    ScopedConsole use(console);
    ScopedColor colors(c.colors);
    EXPECT_EQ(OutText(evil), c.out) << c.terminal << c.colors;
    EXPECT_EQ(OutMessage(message), c.message) << c.terminal << c.colors;
    EXPECT_EQ(ErrText(evil), evil) << "standard error is no terminal here";
    std::string line = "> ";
    AppendShown(line, evil, c.terminal);
    EXPECT_EQ(line, "> " + c.out);
  }
}

TEST(ColorTest, ColorizeFollowsTheDecision) {
  {
    ScopedColor on(true);
    EXPECT_EQ(Colorize(Color::kGreen, "Running"), "\x1b[32mRunning\x1b[0m");
  }
  ScopedColor off(false);
  EXPECT_EQ(Colorize(Color::kGreen, "Running"), "Running");
}

}  // namespace
}  // namespace base
