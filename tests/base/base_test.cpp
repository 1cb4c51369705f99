#include <fcntl.h>
#include <fmt/format.h>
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

// The kind is read from the opened descriptor: neither a FIFO without a
// writer nor one with bytes waiting blocks or is read.
TEST(OpenRegularFileTest, OnlyARegularFileOpens) {
  std::string pattern = (std::filesystem::temp_directory_path() / "base-open-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  const std::string lonely = dir + "/lonely", waiting = dir + "/waiting", file = dir + "/file";
  ASSERT_EQ(mkfifo(lonely.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(waiting.c_str(), 0600), 0);
  const int writer = open(waiting.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "data", 4), 4);
  std::ofstream(file) << "0123456789";
  std::filesystem::create_symlink(file, dir + "/link");
  std::filesystem::create_symlink(lonely, dir + "/fifo-link");
  struct Case {
    std::string path;
    std::string error;  // empty: opens
  } cases[] = {
      {file, ""},
      {dir + "/link", ""},
      {lonely, "open " + lonely + ": not a regular file"},
      {dir + "/fifo-link", "open " + dir + "/fifo-link: not a regular file"},
      {waiting, "open " + waiting + ": not a regular file"},
      {"/dev/zero", "open /dev/zero: not a regular file"},
      {dir, "open " + dir + ": not a regular file"},
      {file + "x", "open " + file + "x: no such file or directory"},
  };
  for (const Case& c : cases) {
    struct stat info {};
    Result<int> fd = OpenRegularFile(c.path, info);
    ASSERT_EQ(fd.has_value(), c.error.empty()) << c.path;
    if (!fd) {
      EXPECT_EQ(fd.error().message(), c.error);
      continue;
    }
    EXPECT_EQ(info.st_size, 10);
    // Reads block again as on any file.
    EXPECT_EQ(fcntl(*fd, F_GETFL) & O_NONBLOCK, 0);
    close(*fd);
  }
  char left[8] = {};
  EXPECT_EQ(read(writer, left, sizeof left), 4);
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
      // "Z" is offset zero only; the seconds of an offset are cut.
      {t, std::chrono::seconds(30), "2023-11-14T22:13:50+00:00"},
      {t, std::chrono::seconds(-30), "2023-11-14T22:12:50+00:00"},
      {t, std::chrono::seconds(-90), "2023-11-14T22:11:50-00:01"},
      {t, std::chrono::seconds(5 * 3600 + 1830), "2023-11-15T03:43:50+05:30"},
      {SystemTime(-std::chrono::nanoseconds(1)), std::chrono::seconds(0),
       "1969-12-31T23:59:59.999999999Z"},
      // An offset carries the ends of the clock's range past them, into the right date.
      {SystemTime::max(), std::chrono::seconds(8 * 3600), "2262-04-12T07:47:16.854775807+08:00"},
      {SystemTime::min(), std::chrono::seconds(-8 * 3600), "1677-09-20T16:12:43.145224192-08:00"},
      {SystemTime::min(), std::chrono::seconds(0), "1677-09-21T00:12:43.145224192Z"},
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

// A date reader's case: the instant read, or the refusal in the platform
// reader's words: at an element of the layout with the text left there, or
// for a reason given after the text.
struct ReadCase {
  std::string text;
  std::optional<SystemTime> want;  // nullopt when refused
  std::string rest_or_reason = "";
  std::string element = "";  // empty for a reason
};

void ExpectRead(std::string_view layout, const ReadCase& c, const Result<SystemTime>& got) {
  if (c.want) {
    ASSERT_TRUE(got) << c.text << ": " << got.error().message();
    EXPECT_EQ(*got, *c.want) << c.text;
    return;
  }
  // The messages quote control bytes and bytes beyond ASCII as \xNN.
  const auto quoted = [](std::string_view text) {
    std::string out;
    for (const char ch : text) {
      const auto byte = static_cast<unsigned char>(ch);
      out += byte < 0x20 || byte >= 0x80 ? fmt::format("\\x{:02x}", byte)
             : ch == '"'                 ? std::string("\\\"")
                                         : std::string(1, ch);
    }
    return out;
  };
  ASSERT_FALSE(got) << c.text;
  EXPECT_EQ(got.error().kind(), ErrorKind::kParse);
  EXPECT_EQ(got.error().message(),
            c.element.empty()
                ? fmt::format(R"(parsing time "{}": {})", quoted(c.text), c.rest_or_reason)
                : fmt::format(R"(parsing time "{}" as "{}": cannot parse "{}" as "{}")",
                              quoted(c.text), layout, quoted(c.rest_or_reason), c.element))
      << c.text;
}

TEST(ClockTest, Rfc3339ReadingAndEachReadersForm) {
  using namespace std::chrono;
  const SystemTime t = sys_days(2024y / May / 1) + 8h + 30min;
  const Rfc3339Form plain, leap{.leap_second = true}, bounded{.bounded_offset = true};
  const std::optional<SystemTime> no;
  const struct {
    Rfc3339Form form;
    ReadCase read;
  } cases[] = {
      {plain, {"2024-05-01T08:30:00Z", t}},
      {plain, {"2024-05-01T10:30:00+02:00", t}},
      {plain, {"2024-05-01T01:00:00-07:30", t}},
      {plain, {"2024-05-01T08:30:00.5Z", t + 500ms}},
      // Digits beyond the ninth are dropped, not rounded.
      {plain, {"2024-05-01T08:30:00.1234567899Z", t + 123456789ns}},
      {plain, {"1969-12-31T23:59:59.5Z", SystemTime(-500ms)}},
      {plain, {"2024-02-29T08:30:00Z", sys_days(2024y / February / 29) + 8h + 30min}},
      // The object-storage reader takes a leap second; the others refuse it.
      {leap, {"2024-05-01T08:29:60Z", t}},
      {plain, {"2024-05-01T08:29:60Z", no, "second out of range"}},
      // The header reader refuses an offset no zone has; the others read it.
      {plain, {"2024-05-02T08:30:00+24:00", t}},
      {bounded, {"2024-05-02T08:30:00+24:00", no, "+24:00", "Z07:00"}},
      {bounded, {"2024-05-01T08:30:00+23:60", no, "+23:60", "Z07:00"}},
      // The first element that does not match, with the text left at it.
      {plain, {"tomorrow", no, "tomorrow", "2006"}},
      {plain, {"", no, "", "2006"}},
      {plain, {"+024-05-01T08:30:00Z", no, "+024-05-01T08:30:00Z", "2006"}},
      // Four characters are taken for the year before they are checked.
      {plain, {"20x4-05-01T08:30:00Z", no, "-05-01T08:30:00Z", "2006"}},
      {plain, {"2024/05/01T08:30:00Z", no, "/05/01T08:30:00Z", "-"}},
      {plain, {"2024-+5-01T08:30:00Z", no, "+5-01T08:30:00Z", "01"}},
      {plain, {"2024- 5-01T08:30:00Z", no, " 5-01T08:30:00Z", "01"}},
      {plain, {"2024-05-01 08:30:00Z", no, " 08:30:00Z", "T"}},
      // T and Z in upper case only.
      {plain, {"2024-05-01t08:30:00Z", no, "t08:30:00Z", "T"}},
      {plain, {"2024-05-01T08:30:00z", no, "z", "Z07:00"}},
      {plain, {"2024-05-01T08:30:00z01:00", no, "", "Z07:00"}},
      {plain, {"2024-05-01T08:30:00", no, "", "Z07:00"}},
      {plain, {"2024-05-01T08:30:00.Z", no, ".Z", "Z07:00"}},
      {plain, {"2024-05-01T08:30:00+0200", no, "+0200", "Z07:00"}},
      // Six characters are taken for an offset before they are checked.
      {plain, {"2024-05-01T08:30:00x01:00", no, "", "Z07:00"}},
      {plain, {"2024-05-01T08:30:00+ab:cd", no, "", "Z07:00"}},
      // A field out of range is refused as soon as it is read.
      {plain, {"2024-13-01T00:00:00Z", no, "month out of range"}},
      {plain, {"2024-00-01Tjunk", no, "month out of range"}},
      {plain, {"2024-05-01T24:00:00Z", no, "hour out of range"}},
      {plain, {"2024-05-01T08:60:00Z", no, "minute out of range"}},
      // The day is checked against its month once the whole text is read.
      {plain, {"2024-02-30T08:30:00Z", no, "day out of range"}},
      {plain, {"2023-02-29T08:30:00Z", no, "day out of range"}},
      {plain, {"2024-02-30T08:30:00Zjunk", no, R"(extra text: "junk")"}},
      {plain, {"2024-05-01T08:30:00Z\r\n", no, R"(extra text: "\x0d\x0a")"}},
      {plain, {std::string("2024-05-01T08:30:00\0Z", 21), no, std::string("\0Z", 2), "Z07:00"}},
      {plain, {"2024-05-01T08:30:00Z\"\xc3\xa9", no, R"(extra text: "\"\xc3\xa9")"}},
      // Forms the platform's reader takes and this system refuses, once the
      // text reads: a one-digit hour, a comma, seconds left out before a
      // fraction, a sign inside the offset.
      {plain, {"2024-05-01T8:30:00Z", no, "8:30:00Z", "15"}},
      {plain, {"2024-05-01T8:30:60Z", no, "second out of range"}},
      {plain, {"2024-05-01T8:30:00.5z", no, "z", "Z07:00"}},
      {plain, {"2024-05-01T08:30:00,5Z", no, ",5Z", "."}},
      {plain, {"2024-05-01T08:30:.5Z", no, ".5Z", "05"}},
      {plain, {"2024-05-01T08:30:00+-1:00", no, "+-1:00", "Z07:00"}},
      {plain, {"2024-02-30T08:30:00+-1:00", no, "day out of range"}},
      {plain, {"9999-12-31T23:59:59Z", no, "out of range"}},
      {bounded, {"1600-01-01T00:00:00.5-23:59", no, "out of range"}},
  };
  for (const auto& c : cases) {
    ExpectRead("2006-01-02T15:04:05Z07:00", c.read, ParseRfc3339(c.read.text, c.form));
  }
}

TEST(ClockTest, HttpDateReading) {
  using namespace std::chrono;
  const SystemTime t = sys_days(2024y / March / 5) + 7h + 8min + 9s;
  const std::optional<SystemTime> no;
  const ReadCase cases[] = {
      {"Tue, 05 Mar 2024 07:08:09 GMT", t},
      // Names in any case, runs of blanks, a one-digit hour; the weekday is not checked.
      {"tue, 05 MAR 2024 07:08:09 GMT", t},
      {"Tue,  05 Mar  2024 7:08:09 GMT", t},
      {"Mon, 05 Mar 2024 07:08:09 GMT", t},
      {"Tue, 30 Feb 2024 07:08:09 GMT", no, "day out of range"},
      {"Tue, 00 Mar 2024 07:08:09 GMT", no, "day out of range"},
      {"Tue, 05 Mar 2024 07:08:60 GMT", no, "second out of range"},
      {"Tue, 05 Mar 2024 24:08:09 GMT", no, "hour out of range"},
      {"Tue, 5 Mar 2024 07:08:09 GMT", no, "5 Mar 2024 07:08:09 GMT", "02"},
      {"Tuesday, 05 Mar 2024 07:08:09 GMT", no, "sday, 05 Mar 2024 07:08:09 GMT", ", "},
      {"Tue, 05 March 2024 07:08:09 GMT", no, "ch 2024 07:08:09 GMT", " "},
      {"Tue,05 Mar 2024 07:08:09 GMT", no, "05 Mar 2024 07:08:09 GMT", ", "},
      {"Tue, 05 Mar 24 07:08:09 GMT", no, "7:08:09 GMT", "2006"},
      {"Tue, 05 Mar 2024 07:08:09 UTC", no, "UTC", " GMT"},
      {"Tue, 05 Mar 2024 07:08:09 GMT\r\n", no, R"(extra text: "\x0d\x0a")"},
      {std::string("Tue, 05 Mar 2024 07:08:09 GMT\0", 30), no, R"(extra text: "\x00")"},
      // No fraction of a second, though the platform's reader takes one.
      {"Tue, 05 Mar 2024 07:08:09.5 GMT", no, ".5 GMT", " GMT"},
      {"Tue, 30 Feb 2024 07:08:09.5 GMT", no, "day out of range"},
      {"Fri, 31 Dec 9999 23:59:59 GMT", no, "out of range"},
  };
  for (const ReadCase& c : cases) {
    ExpectRead("Mon, 02 Jan 2006 15:04:05 GMT", c, ParseHttpDate(c.text));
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

TEST(ClockTest, LocalTimeTextAtOddOffsetsAndTheEndsOfTheClock) {
  FakeClock clock;
  ScopedClock use(clock);
  const struct {
    SystemTime time;
    Zone zone;
    const char* text;
  } cases[] = {
      {SystemTime::max(),
       {"CST", std::chrono::hours(8)},
       "2262-04-12 07:47:16.854775807 +0800 CST"},
      {SystemTime::min(),
       {"NST", -std::chrono::minutes(3 * 60 + 30)},
       "1677-09-20 20:42:43.145224192 -0330 NST"},
      {SystemTime(std::chrono::seconds(1700000000)),
       {"", std::chrono::hours(8)},
       "2023-11-15 06:13:20 +0800 +0800"},
      // The wall clock counts an offset's seconds; its text cuts them, and
      // takes as many digits of hours as it needs.
      {SystemTime(std::chrono::seconds(1700000000)),
       {"LMT", std::chrono::seconds(5 * 3600 + 53 * 60 + 28)},
       "2023-11-15 04:06:48 +0553 LMT"},
      {SystemTime(std::chrono::seconds(1700000000)),
       {"", std::chrono::seconds(-30)},
       "2023-11-14 22:12:50 +0000 +0000"},
      {SystemTime(std::chrono::seconds(1700000000)),
       {"", std::chrono::hours(100)},
       "2023-11-19 02:13:20 +10000 +10000"},
  };
  for (const auto& c : cases) {
    clock.SetZone(c.zone);
    EXPECT_EQ(LocalTimeText(c.time), c.text);
  }
  clock.SetZone({"", std::chrono::hours(24)});
  EXPECT_EQ(FormatLocalTime(SystemTime::max(), "%Y-%m-%d %H:%M:%S"), "2262-04-12 23:47:16");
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
