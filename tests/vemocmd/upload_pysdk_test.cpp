// `upload` and `pysdk pack` in-process against the platform test server, the
// S3-compatible test store (s3rver) and a recording loopback server; `tar`
// runs for real.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "base/clock.h"
#include "base/console.h"
#include "fakes/loopback/loopback.h"
#include "fakes/platform/server.h"
#include "fakes/s3/relay.h"
#include "fakes/s3/store.h"
#include "read_file.h"
#include "terminal_screen.h"
#include "vemocmd/console/output.h"
#include "vemocmd/local_paths.h"
#include "vemocmd/localtools.h"
#include "vemocmd/progress_bar.h"
#include "vemocmd/upload.h"
#include "wait_until.h"

namespace vemocmd {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The parent directories are made first, so a name such as "data/model.json" needs no set-up. The
// stream is a temporary that is flushed and closed at the end of its statement, so the next line
// of a test can already read the whole content.
void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The seed is fixed, so each run gets the same bytes and a failure can be repeated. Each 32-bit
// draw is cut to its low byte, which gives binary content with zeros and line breaks in it.
std::string RandomBytes(size_t n) {
  std::mt19937 random(7);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A scratch directory that is also the current directory.
class ScratchTest : public ::testing::Test {
 protected:
  // The process id and the test's name keep test processes that run side by side apart. What an
  // earlier run left under the same name is removed, and the old current directory is noted before
  // the change so that TearDown can go back.
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() / ("vemocmd_upload_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  // The test leaves the directory before it is removed; otherwise the process would stand in a
  // directory that no longer exists and later relative paths would fail.
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  // The order of these fields matters: console_ must exist before use_console_ refers to it, and
  // is destroyed after it. Both are in place before SetUp runs, so whatever a test prints can be
  // compared as text.
  fs::path dir_, previous_;
  base::MemoryConsole console_;
  base::ScopedConsole use_console_{console_};
  base::ScopedColor colour_{false};
};

// Adds the platform server and matching settings to the scratch directory. A test calls Grant to
// choose where an upload goes, runs Upload, and then looks at the platform's requests, the console
// and the store.
class UploadTest : public ScratchTest {
 protected:
  // The scratch directory comes first. The endpoint is read after the server has started, and the
  // two credentials must equal those platform_ was built with below.
  void SetUp() override {
    ScratchTest::SetUp();
    ASSERT_TRUE(platform_.Start());
    settings_.AccessId = "id-1";
    settings_.AccessKey = "key-1";
    settings_.Endpoint = platform_.endpoint();
    settings_.ApiVersion = "2017-10-23";
    settings_.RegionId = "region-east-1";
    settings_.AuthType = "zot";
  }
  void TearDown() override {
    platform_.Stop();
    ScratchTest::TearDown();
  }

  // The token decides the path an upload takes: empty, as by default, means the S3-compatible
  // store at endpoint, anything else the object storage. The bucket is fixed, so a store that is
  // to accept the file must be created with "vemo-bucket". A later call replaces the grant.
  void Grant(const std::string& endpoint, const std::string& path, const std::string& token = "") {
    platform_.SetZibCredentials({{"SecurityToken", token},
                                 {"AccessKeyId", "sts-id"},
                                 {"AccessKeySecret", "sts-secret"},
                                 {"Endpoint", endpoint},
                                 {"Bucket", "vemo-bucket"},
                                 {"Path", path}});
  }
  // Holds the authorisation requests since the last ClearRequests, in the order recorded. Compared
  // with ElementsAre and a single query, it also proves that the grant was asked for exactly once.
  std::vector<std::string> AuthorizeQueries() const {
    std::vector<std::string> queries;
    for (const auto& r : platform_.requests()) {
      if (r.path == "/api/services/zib_authorize") queries.push_back(r.query);
    }
    return queries;
  }

  fakes::platform::Server platform_{{.access_id = "id-1", .access_key = "key-1"}};
  settings::RootConfiguration settings_;
};

// Reads the store directly, without the code under test. The path starts with the bucket, and the
// result is empty when the connection itself fails, which is different from a status such as 404.
httplib::Result Get(const fakes::s3::Store& store, const std::string& path) {
  httplib::Client client("127.0.0.1", store.port());
  return client.Get(path);
}

// The first two cases write the same key, once from a relative and once from an absolute source,
// because by default just the last path element names the object. KeepDirectoryPath puts the
// source as typed below the prefix instead.
TEST_F(UploadTest, AFileReachesTheStoreByteForByte) {
  fakes::s3::Store store({"vemo-bucket"});
  ASSERT_TRUE(store.ok()) << store.problem();
  Grant(store.endpoint(), "users/u1");
  const std::string content = RandomBytes(3 << 20);
  WriteFile(dir_ / "data" / "model.json", content);

  struct Case {
    settings::UploadConfiguration config;
    std::string source, object, query;
  } cases[] = {
      {{}, "data/model.json", "users/u1/model.json", "type=public"},
      {{.EndpointTypeInner = true},
       (dir_ / "data/model.json").string(),
       "users/u1/model.json",
       "type=inner"},
      {{.KeepDirectoryPath = true}, "data/model.json", "users/u1/data/model.json", "type=public"},
  };
  for (const Case& c : cases) {
    // Without this the second case would also see the query of the first, and ElementsAre would
    // fail.
    platform_.ClearRequests();
    ASSERT_TRUE(Upload(settings_, c.config, c.source)) << c.source;
    EXPECT_THAT(AuthorizeQueries(), ElementsAre(c.query));
    httplib::Result got = Get(store, "/vemo-bucket/" + c.object);
    ASSERT_TRUE(got) << c.object;
    EXPECT_EQ(got->status, 200) << c.object;
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary strings of 3 MiB.
    EXPECT_TRUE(got->body == content) << c.object;
    EXPECT_EQ(got->get_header_value("Content-Type"), "application/json");
    // The console gathers the text of all the cases, so this looks for the part that belongs to
    // this one; the object's address tells the first and third apart, whose sources are equal.
    EXPECT_THAT(console_.out_text(),
                HasSubstr("[OK] Upload " + c.source + " successfully\n[OK] Path: [http://" +
                          store.endpoint() + "/vemo-bucket/" + c.object + "]\n"));
  }
  // Not a terminal: at most a line a second, always closed by the 100% line.
  EXPECT_THAT(console_.err_text(), HasSubstr("3.00 MiB / 3.00 MiB ["));
  EXPECT_THAT(console_.err_text(), HasSubstr("] 100.00% "));
}

// The store is reachable but lacks the granted bucket, so "a.bin" gets as far as the store's own
// refusal. The directory and the missing file fail on the local side although the endpoint is
// good, and the last two cases fail on the endpoint before a client exists.
TEST_F(UploadTest, TheStoresRefusalAndWhatFailsBeforeAnyPut) {
  fakes::s3::Store store({"other-bucket"});
  ASSERT_TRUE(store.ok()) << store.problem();
  WriteFile(dir_ / "a.bin", "abc");
  fs::create_directories(dir_ / "tree");
  struct Case {
    std::string endpoint, source, error;
  } cases[] = {
      {store.endpoint(), "a.bin", "Failed to upload [a.bin]: The specified bucket does not exist"},
      {store.endpoint(), "tree",
       "Failed to upload [tree]: it is a directory; an S3-compatible store takes one file"},
      {store.endpoint(), "missing.bin", "stat missing.bin: no such file or directory"},
      {"", "a.bin",
       "Failed to init minio client: endpoint \"\" is not a host with an optional port"},
      {"host/path", "a.bin",
       "Failed to init minio client: endpoint \"host/path\" is not a host with an optional port"},
  };
  for (const Case& c : cases) {
    Grant(c.endpoint, "p");
    base::Result<void> done = Upload(settings_, {}, c.source);
    ASSERT_FALSE(done) << c.source;
    EXPECT_EQ(done.error().message(), c.error);
  }
  EXPECT_THAT(console_.out_text(), Not(HasSubstr("successfully")));
}

TEST_F(UploadTest, ThePutIsOneUnsignedStreamWithTheTypeOfTheExtension) {
  // The handler runs on a thread of the server, so it fills the list under a lock. The test reads
  // the list once both uploads have returned, when their requests have been answered.
  std::mutex mu;
  std::vector<std::pair<std::string, httplib::Headers>> puts;
  httplib::Server server;
  server.Put(".*", [&](const httplib::Request& request, httplib::Response&) {
    std::lock_guard lock(mu);
    puts.emplace_back(request.target, request.headers);
  });
  // Declared after the server, the list and the mutex, so it is destroyed before them and no
  // handler can run on something already gone.
  fakes::loopback::Loopback loopback(server);
  // Filled key id and secret, but no token: the S3-compatible path, unsigned.
  Grant(loopback.endpoint(), "");
  // The space in the name shows up as %20 in the request target, and the double extension gets the
  // gzip type.
  WriteFile(dir_ / "weights v1.tar.gz", std::string(1000, 'w'));
  WriteFile(dir_ / "noext", "x");
  ASSERT_TRUE(Upload(settings_, {}, "weights v1.tar.gz"));
  ASSERT_TRUE(Upload(settings_, {}, "noext"));
  ASSERT_EQ(puts.size(), 2u);
  // An empty prefix leaves the name's leading "/".
  EXPECT_EQ(puts[0].first, "/vemo-bucket//weights%20v1.tar.gz");
  EXPECT_EQ(puts[1].first, "/vemo-bucket//noext");
  // The grant does hold a key id and a secret, yet no signature is sent. Without an Expect header
  // the body follows at once instead of waiting for the server's go-ahead.
  for (const auto& [path, headers] : puts) {
    EXPECT_EQ(headers.count("Authorization"), 0u) << path;
    EXPECT_EQ(headers.count("Expect"), 0u) << path;
  }
  // A stated length equal to the file's 1000 bytes shows that the size is known before the body
  // starts, so the body is not sent in chunks.
  EXPECT_EQ(puts[0].second.find("Content-Length")->second, "1000");
  EXPECT_EQ(puts[0].second.find("Content-Type")->second, "application/x-gzip");
  EXPECT_EQ(puts[1].second.find("Content-Type")->second, "application/octet-stream");
}

// Standard error as a terminal of the width a test sets (0: one that does
// not tell), its text kept under a lock so that the test may read it while
// the bar's task draws.
class SizedTerminal : public base::ConsoleStreams {
 public:
  std::istream& in() override { return in_; }
  std::ostream& out() override { return out_; }
  std::ostream& err() override { return err_; }
  bool out_is_terminal() override { return false; }
  bool err_is_terminal() override { return true; }
  std::size_t err_columns() override { return columns.load(); }

  // What each redraw showed after its take-back of the one before: a
  // carriage return and an erase of the row, or a line end below a bar that
  // a narrowing left whole. The last one keeps its line end.
  std::vector<std::string> Frames() {
    // The text is cut at the carriage returns, and anything before the first one is skipped. The
    // lock is held throughout, so the bar cannot append while the positions are in use.
    std::lock_guard lock(buffer_.mu);
    std::vector<std::string> frames;
    for (size_t at = buffer_.text.find('\r'); at != std::string::npos;) {
      const size_t next = buffer_.text.find('\r', at + 1);
      std::string frame =
          buffer_.text.substr(at + 1, next == std::string::npos ? next : next - at - 1);
      // Three characters go for an erase, one for a line end (the comparison counts as 1), none
      // otherwise. From "\r\x1b[K50%\r\n30%\n" come "50%" and "30%\n": the second frame began with
      // the line end that left the first bar standing.
      frames.push_back(frame.substr(frame.starts_with("\x1b[K") ? 3 : frame.starts_with('\n')));
      at = next;
    }
    return frames;
  }
  // All it was sent.
  std::string Text() {
    std::lock_guard lock(buffer_.mu);
    return buffer_.text;
  }

  // Atomic because a test changes the width while the bar's task asks for it through err_columns.
  std::atomic<std::size_t> columns{0};

 private:
  // No put area is ever set, so blocks arrive in xsputn and single characters in overflow straight
  // away. The text is therefore current without a flush, and both ways in take the lock.
  struct Locked : std::streambuf {
    std::streamsize xsputn(const char* bytes, std::streamsize n) override {
      std::lock_guard lock(mu);
      text.append(bytes, static_cast<size_t>(n));
      return n;
    }
    int_type overflow(int_type c) override {
      // An end-of-file argument carries no character. The answer must be a value other than
      // end-of-file, or the stream would take it for a failed write.
      if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
      std::lock_guard lock(mu);
      text.push_back(traits_type::to_char_type(c));
      return c;
    }
    std::mutex mu;
    std::string text;
  };

  std::istringstream in_;
  std::ostringstream out_;
  // Stands before err_, which is built on its address.
  Locked buffer_;
  std::ostream err_{&buffer_};
};

// Held mid-way, the upload to the S3-compatible store meets a terminal of
// each width in turn: every redraw from then on keeps to one row of it, the
// bar narrowing first, then the speed and the amounts left out, down to
// nothing at one column.
TEST_F(UploadTest, OnATerminalTheBarKeepsToOneRowOfItsWidth) {
  fakes::s3::Store store({"vemo-bucket"});
  ASSERT_TRUE(store.ok()) << store.problem();
  fakes::s3::Relay relay(store.port());
  // The grant names the relay, not the store, so that the PUT passes through the place where its
  // body can be held.
  Grant(relay.endpoint(), "users/u1");
  // Far more than the sockets hold while the body is held.
  const std::string content = RandomBytes(16 << 20);
  WriteFile(dir_ / "big.bin", content);

  // At 120 columns the full bar of 40 cells fits whatever the digits; at 80 its length depends on
  // how long the amounts and the speed are, so a range is accepted. The unknown width comes last,
  // so the upload ends on a terminal with room for the whole line.
  struct Width {
    std::size_t columns;
    std::string pattern;  // the redraw, its erase left out
  } widths[] = {
      {120,
       R"([0-9]+\.[0-9][0-9] MiB / 16\.00 MiB \[[=>-]{40}\] [0-9]+\.[0-9][0-9]% [0-9.]+ [KMG]?i?B/s)"},
      {80,
       R"([0-9]+\.[0-9][0-9] MiB / 16\.00 MiB \[[=>-]{10,40}\] [0-9]+\.[0-9][0-9]% [0-9.]+ [KMG]?i?B/s)"},
      {40, R"(\[[=>-]{10,40}\] [0-9]+\.[0-9][0-9]%)"},
      {20, R"([0-9]+\.[0-9][0-9]%)"},
      {1, ""},
      {0,
       R"([0-9]+\.[0-9][0-9] MiB / 16\.00 MiB \[[=>-]{10,40}\] [0-9]+\.[0-9][0-9]% [0-9.]+ [KMG]?i?B/s)"},
  };
  SizedTerminal terminal;
  base::ScopedConsole use(terminal);
  std::vector<std::string> drawn;
  // While this callback runs the body is not taken, so the upload stays unfinished and the bar
  // keeps drawing. When it returns, the body goes on and Upload can finish.
  relay.HoldBody([&](const httplib::Request&) {
    for (const Width& w : widths) {
      terminal.columns = w.columns;
      // The redraw under way may have read the width before; the next one has not.
      const size_t seen = terminal.Frames().size();
      // With 5 frames seen, it waits for 7 and takes the one at index 6. Frame 5 may have been
      // started at the old width, but frame 6 was begun after it and so read the new one.
      EXPECT_TRUE(WaitUntil([&] { return terminal.Frames().size() >= seen + 2; }));
      drawn.push_back(terminal.Frames().at(seen + 1));
    }
  });
  ASSERT_TRUE(Upload(settings_, {}, "big.bin"));
  // Checked before the loop below, which indexes both lists together.
  ASSERT_EQ(drawn.size(), std::size(widths));
  for (size_t i = 0; i < drawn.size(); ++i) {
    const Width& w = widths[i];
    SCOPED_TRACE(w.columns);
    const std::string& line = drawn[i];
    // The last column stays free, so 120 columns allow 119 characters and one column allows none.
    // A width of 0 counts as 80, which allows 79.
    EXPECT_LE(line.size(), (w.columns > 0 ? w.columns : 80) - 1) << line;
    EXPECT_THAT(line, ::testing::MatchesRegex(w.pattern));
  }
  // No redraw took more than a row of the widest terminal, and the last one
  // ends the line at the full amount within the width it had.
  const std::vector<std::string> frames = terminal.Frames();
  for (const std::string& frame : frames) EXPECT_LE(frame.size(), 119u) << frame;
  const std::string last = frames.back();
  ASSERT_TRUE(last.ends_with("\n")) << last;
  const std::string lastLine = last.substr(0, last.size() - 1);
  EXPECT_THAT(lastLine, ::testing::MatchesRegex(
                            R"(16\.00 MiB / 16\.00 MiB \[=+\] 100\.00% [0-9.]+ [KMG]?i?B/s)"));
  EXPECT_LE(lastLine.size(), 79u);
  // Holding the body in the middle must not cost or change any byte of it.
  EXPECT_TRUE(Get(store, "/vemo-bucket/users/u1/big.bin")->body == content);
}

TEST_F(UploadTest, ATokenTakesTheObjectStoragePath) {
  // The prefix ends in a slash and the target printed below still has a single one before the
  // name, because ZibDestination folds the pair.
  Grant("127.0.0.1:9", "users/u1/", "sts-token");
  WriteFile(dir_ / "m.bin", "m");
  base::Result<void> done = Upload(settings_, {.EndpointTypeInner = true}, "m.bin");
  EXPECT_THAT(AuthorizeQueries(), ElementsAre("type=inner"));
  EXPECT_THAT(console_.out_text(),
              HasSubstr("[OK] zib endpoint:    [127.0.0.1:9]\n"
                        "[OK] zib target path: [zib://vemo-bucket/users/u1/m.bin]\n"));
  // Nothing answers there: the file fails and is reported, the run, which
  // goes on past failed files, ends with its last line, and the upload fails.
  ASSERT_FALSE(done);
  // Only the start is compared, since the name of the report file follows it.
  EXPECT_THAT(done.error().message(),
              testing::StartsWith("failed entries: 1, see more information in file: "));
  EXPECT_THAT(console_.out_text(),
              HasSubstr("FinishWithError: Total num: 1, size: 1. Error num: 1. OK num: 0"));
}

TEST_F(UploadTest, APlatformRefusalIsTheServersMessage) {
  platform_.Script({.method = "GET",
                    .path = "/api/services/zib_authorize",
                    .reply = {.status = 403, .body = R"({"Code":403,"Message":"no grant"})"}});
  // There is no file "x" in the scratch directory, yet the error is the platform's: the grant is
  // asked for before a missing source is reported.
  base::Result<void> done = Upload(settings_, {}, "x");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "no grant");
}

// Read the results as prefix and name joined by a slash, then one pass that turns each pair of
// slashes into one. "users/u1/" gives two slashes and ends with one; "users/u1//" gives three, of
// which the first two fold and two remain.
TEST(ZibDestinationTest, DoubledSlashesFoldOnceFromTheLeft) {
  struct Case {
    std::string prefix, name, destination;
  } cases[] = {
      {"users/u1", "m.bin", "zib://b/users/u1/m.bin"},
      {"users/u1/", "m.bin", "zib://b/users/u1/m.bin"},
      {"", "m.bin", "zib://b/m.bin"},
      {"users/u1", "/abs/dir/m.bin", "zib://b/users/u1/abs/dir/m.bin"},
      {"users/u1//", "m.bin", "zib://b/users/u1//m.bin"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZibDestination("b", c.prefix, c.name), c.destination) << c.prefix << " " << c.name;
  }
}

// Paths are cleaned before they are split, so "a/b/" has the base "b" and the directory "a", not
// an empty base. An empty path counts as ".", and ".." takes away the element before it by text
// alone, so none of these paths has to exist.
TEST(LocalPathsTest, CleanedLexicallyAndTheLastElement) {
  struct Case {
    std::string path, base, dir;
  } cases[] = {
      {"a/b/", "b", "a"}, {"/a/b", "b", "/a"}, {"b", "b", "."},  {"/", "/", "/"},
      {"", ".", "."},     {"a//b", "b", "a"},  {"/x", "x", "/"}, {"./a/../b", "b", "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BaseName(c.path), c.base) << c.path;
    EXPECT_EQ(DirName(c.path), c.dir) << c.path;
  }
  EXPECT_EQ(AbsolutePath("/a/./b/../c/").value(), "/a/c");
  EXPECT_EQ(AbsolutePath(".").value(), fs::current_path().string());
  EXPECT_EQ(AbsolutePath("x/y/").value(), (fs::current_path() / "x/y").string());
}

// The bar has 40 cells. A quarter done is 10 filled, the head and 29 empty ones, and 1 MiB in 2
// seconds is 512 KiB/s. With no time passed the speed is 0 rather than a division by zero, and a
// total of 0 counts as complete.
TEST(ProgressBarTest, TheLineShowsAmountTotalBarPercentageAndSpeed) {
  using std::chrono::seconds;
  EXPECT_EQ(ProgressBar::Render(0, 4 << 20, seconds(0)),
            "0 B / 4.00 MiB [>---------------------------------------] 0.00% 0 B/s");
  EXPECT_EQ(ProgressBar::Render(1 << 20, 4 << 20, seconds(2)),
            "1.00 MiB / 4.00 MiB [==========>-----------------------------] 25.00% 512.00 KiB/s");
  EXPECT_EQ(ProgressBar::Render(4 << 20, 4 << 20, seconds(1)),
            "4.00 MiB / 4.00 MiB [========================================] 100.00% 4.00 MiB/s");
  EXPECT_EQ(ProgressBar::Render(0, 0, seconds(1)),
            "0 B / 0 B [========================================] 100.00% 0 B/s");
}

// On a terminal the line fits the columns it is given: the bar narrows
// first, then the speed, the amounts and the bar are left out in turn.
TEST(ProgressBarTest, OnATerminalTheLineFitsItsWidth) {
  using std::chrono::seconds;
  const std::int64_t mib = 1 << 20;
  // The widths come in pairs around each threshold. At 59 the bar is at its least, 10 cells; at 58
  // the speed goes and the bar has 23 again. The same happens to the amounts between 45 and 44 and
  // to the bar between 20 and 19; below that the percentage is cut. Filled cells round down: a
  // third of 40 is 13, of 23 is 7.
  struct Case {
    std::size_t width;
    std::string line;
  } cases[] = {
      {119,
       "100.00 MiB / 300.00 MiB [=============>--------------------------] 33.33% 100.00 MiB/s"},
      {79, "100.00 MiB / 300.00 MiB [==========>-------------------] 33.33% 100.00 MiB/s"},
      {59, "100.00 MiB / 300.00 MiB [===>------] 33.33% 100.00 MiB/s"},
      {58, "100.00 MiB / 300.00 MiB [=======>---------------] 33.33%"},
      {45, "100.00 MiB / 300.00 MiB [===>------] 33.33%"},
      {44, "[===========>----------------------] 33.33%"},
      {20, "[===>------] 33.33%"},
      {19, "33.33%"},
      {4, "33.3"},
      {1, "3"},
      {0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressBar::Render(100 * mib, 300 * mib, seconds(1), c.width), c.line) << c.width;
  }
  EXPECT_EQ(
      ProgressBar::Render(100 * mib, 300 * mib, seconds(1)),
      "100.00 MiB / 300.00 MiB [=============>--------------------------] 33.33% 100.00 MiB/s")
      << "no limit";
  // A speed wider than any amount leaves the speed out rather than the row.
  const std::int64_t huge = std::int64_t{1} << 62;
  EXPECT_EQ(ProgressBar::Render(huge, huge, std::chrono::nanoseconds(1), 79),
            "4096.00 PiB / 4096.00 PiB [" + std::string(40, '=') + "] 100.00%");
}

TEST(ProgressBarTest, ElsewhereALineASecondAtMostOnATerminalInPlace) {
  // Time moves only where the test advances it, so the one-second limit is checked exactly and
  // without waiting.
  base::FakeClock clock;
  base::ScopedClock use_clock(clock);
  base::MemoryConsole console;
  base::ScopedConsole use_console(console);
  {
    ProgressBar bar(100, /*terminal=*/false);
    bar.Add(10);
    bar.Redraw();
    clock.Advance(std::chrono::milliseconds(400));
    bar.Add(10);
    bar.Redraw();  // within the second: nothing
    clock.Advance(std::chrono::milliseconds(600));
    bar.Redraw();
    bar.Redraw();  // nothing moved: nothing
    // Finish draws the full amount although just 20 of 100 bytes were added. That makes three
    // lines: 10 B at the start, 20 B after one second, and this one.
    bar.Finish();
  }
  std::string err = console.err_text();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
  EXPECT_THAT(err, HasSubstr("10 B / 100 B ["));
  EXPECT_THAT(err, HasSubstr("20 B / 100 B ["));
  EXPECT_THAT(err, HasSubstr("100 B / 100 B [========================================] 100.00%"));

  // A tick at the full total drew the last line already.
  base::MemoryConsole file;
  base::ScopedConsole use_file(file);
  {
    ProgressBar bar(100, /*terminal=*/false);
    bar.Add(100);
    bar.Redraw();
    // A second passes so that the time limit is not what keeps Finish quiet. A second line would
    // also show a speed of 100 B/s instead of 0.
    clock.Advance(std::chrono::seconds(1));
    bar.Finish();
  }
  EXPECT_EQ(file.err_text(), "100 B / 100 B [" + std::string(40, '=') + "] 100.00% 0 B/s\n");

  // In place: each redraw takes back the row of the one before; the last one
  // ends the line.
  base::MemoryConsole terminal;
  base::ScopedConsole use_terminal(terminal);
  {
    // On a terminal a redraw is not held back by time or by a lack of progress, so two redraws at
    // 50 bytes give two equal frames.
    ProgressBar bar(100, /*terminal=*/true);
    bar.Add(50);
    bar.Redraw();
    bar.Redraw();
    bar.Finish();
  }
  const std::string half = ProgressBar::Render(50, 100, std::chrono::seconds(0), 79);
  const std::string whole = ProgressBar::Render(100, 100, std::chrono::seconds(0), 79);
  EXPECT_EQ(terminal.err_text(), "\r\x1b[K" + half + "\r\x1b[K" + half + "\r\x1b[K" + whole + "\n");
}

// Drawn on a terminal that re-wraps its lines at a resize, as tmux does, the
// window narrowed and widened back while the bar runs: no row ever holds
// parts of two bars, the line before the bar stays, and each narrowing
// leaves one earlier bar, whole, above the next.
TEST(ProgressBarTest, AcrossResizesNoRowHoldsPartsOfTwoBars) {
  const std::vector<std::size_t> cases[] = {
      {80, 60, 80}, {80, 50, 80}, {80, 71, 80}, {80, 30, 80}, {80, 40, 120}, {40, 80, 40},
  };
  for (const std::vector<std::size_t>& widths : cases) {
    SCOPED_TRACE(::testing::PrintToString(widths));
    base::FakeClock clock;
    base::ScopedClock use_clock(clock);
    SizedTerminal terminal;
    base::ScopedConsole use_terminal(terminal);
    TerminalScreen screen(widths[0], 24);
    screen.Feed("before\n");
    // Text() returns everything since the start, so this remembers how much the screen has already
    // been given; feeding it twice would draw old bars again.
    std::size_t fed = 0;
    const auto feed = [&] {
      const std::string text = terminal.Text();
      screen.Feed(std::string_view(text).substr(fed));
      fed = text.size();
    };
    // Every row shows a part of one bar, or the line before them.
    const auto eachRowOfOneText = [&] {
      // A row passes if it is a piece of a single frame. Blank rows pass too, as the empty string
      // is found in any text, while a row joined from two bars is in none.
      std::vector<std::string> texts = terminal.Frames();
      texts.push_back("before");
      for (const std::string& row : screen.Screen()) {
        EXPECT_TRUE(std::ranges::any_of(texts, [&](const std::string& text) {
          return text.find(row) != std::string::npos;
        })) << row;
      }
    };
    const std::int64_t mib = 1 << 20;
    // Six redraws of 7 MiB make 42 MiB, so the total of 60 is not reached before Finish and the
    // closing line is drawn there.
    ProgressBar bar(60 * mib, /*terminal=*/true);
    std::size_t narrowings = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
      terminal.columns = widths[i];
      if (i > 0) {
        narrowings += widths[i] < widths[i - 1] ? 1 : 0;
        // The bar is told the new width first and the screen re-wraps after it, as when a window
        // changes between two redraws. The rows are checked before the next redraw as well as
        // after it.
        screen.Resize(widths[i], /*reflow=*/true);
        eachRowOfOneText();
      }
      // The first redraw after a resize has to deal with a bar drawn for the old width, the second
      // with one drawn for the current width.
      for (int redraw = 0; redraw < 2; ++redraw) {
        bar.Add(7 * mib);
        clock.Advance(std::chrono::milliseconds(200));
        bar.Redraw();
        feed();
        eachRowOfOneText();
      }
    }
    bar.Finish();
    feed();
    eachRowOfOneText();
    const std::vector<std::string> frames = terminal.Frames();
    const std::vector<std::string> lines = screen.Lines();
    // The line "before", one bar left by each narrowing and the final bar. For 80, 60, 80 that is
    // one narrowing and three lines.
    ASSERT_EQ(lines.size(), narrowings + 2) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.front(), "before");
    EXPECT_EQ(lines.back() + "\n", frames.back());
    // These are the bars left behind. Each must equal a complete frame, so a bar cut or partly
    // erased by the resize fails here. Writing i + 1 keeps the bound from wrapping below zero.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
      EXPECT_THAT(frames, ::testing::Contains(lines[i])) << "a whole bar";
    }
  }
}

class PackTest : public UploadTest {
 protected:
  // tar's listing of the archive: "type name" a member, in archive order.
  std::vector<std::string> Members(const fs::path& archive) {
    // The listing goes beside the packed directory, not into it, so it does not become part of
    // what a test packs.
    std::string list = (dir_ / "list").string();
    std::string command = "tar -tvzf '" + archive.string() + "' > '" + list + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> members;
    std::istringstream lines(ReadFile(list));
    for (std::string line; std::getline(lines, line);) {
      // "-rw-r--r-- user/group 3 2026-01-01 00:00 name" or "... name -> target"
      std::istringstream fields(line);
      std::string mode, owner, size, date, time, name;
      // Five fields are read by blanks and the rest of the line is taken whole with its leading
      // blank, so a name with spaces survives: the regular file "a b.txt" becomes "- a b.txt".
      fields >> mode >> owner >> size >> date >> time;
      std::getline(fields, name);
      members.push_back(mode.substr(0, 1) + name);
    }
    return members;
  }
};

TEST_F(PackTest, TheArchiveBesideTheDirectoryWithoutTheEnvironmentsBallast) {
  fs::path sdk = dir_ / "sdk";
  WriteFile(sdk / "a b.txt", "a");
  // These two names reach tar intact only if they are taken neither as options nor as shell text;
  // the checks for "pwned" look in both directories a command could have run in.
  WriteFile(sdk / "-rf", "not an option");
  WriteFile(sdk / "$(touch pwned)", "not a command");
  WriteFile(sdk / "ENV/bin/python", "py");
  WriteFile(sdk / "ENV/share/doc/readme", "doc");
  // The rule covers names ending in ".a" directly in ENV/lib, whether file, directory or link. The
  // one below python3 stays, and so does the shared library.
  WriteFile(sdk / "ENV/lib/libm.a", "static");
  WriteFile(sdk / "ENV/lib/dir.a/inner", "static dir");
  WriteFile(sdk / "ENV/lib/libm.so", "shared");
  WriteFile(sdk / "ENV/lib/python3/x.a", "deeper: kept");
  WriteFile(dir_ / "outside/precious", "keep me");
  fs::create_directory_symlink(dir_ / "outside", sdk / "link");
  // A link to a directory with a name that is to be removed: the link must go, but its target must
  // not be emptied through it.
  fs::create_directory_symlink(dir_ / "outside", sdk / "ENV/lib/linked.a");

  ASSERT_TRUE(PackPythonSDK(settings_, {}, "sdk"));
  fs::path archive = dir_ / "sdk.tar.gz";
  EXPECT_THAT(console_.out_text(), HasSubstr("[PYSDK] Creating package: " + archive.string()));
  // The ballast is removed from the SDK directory itself, not from a copy, so packing changes its
  // source.
  EXPECT_FALSE(fs::exists(sdk / "ENV/share"));
  EXPECT_FALSE(fs::exists(sdk / "ENV/lib/libm.a"));
  EXPECT_FALSE(fs::exists(sdk / "ENV/lib/dir.a"));
  // symlink_status looks at the link and not at its target, so a link left dangling would be
  // noticed too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(sdk / "ENV/lib/linked.a")));
  EXPECT_EQ(ReadFile(dir_ / "outside/precious"), "keep me");
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists(sdk / "pwned"));

  // Compared as a superset because tar also lists the other directories and the order of entries
  // is not fixed. The link appears as a link with its target, and the check on "precious" shows
  // that tar did not follow it.
  std::vector<std::string> members = Members(archive);
  EXPECT_THAT(members, ::testing::IsSupersetOf(std::vector<std::string>{
                           "- $(touch pwned)",
                           "- -rf",
                           "d ENV/",
                           "- ENV/bin/python",
                           "- ENV/lib/libm.so",
                           "- ENV/lib/python3/x.a",
                           "- a b.txt",
                           "l link -> " + (dir_ / "outside").string(),
                       }));
  EXPECT_THAT(members, Not(::testing::Contains(HasSubstr("precious"))));
  EXPECT_THAT(members, Not(::testing::Contains(HasSubstr("share"))));
}

// "." has no usable name of its own, so the archive takes the name of the current directory and
// lands beside it. ENV is a link here, and what lies behind it must keep its share directory.
TEST_F(PackTest, TheCurrentDirectoryAndAnEnvironmentThatIsALink) {
  WriteFile(dir_ / "elsewhere/share/doc", "not ours");
  fs::create_directories(dir_ / "sdk");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "sdk/ENV");
  fs::current_path(dir_ / "sdk");
  ASSERT_TRUE(PackPythonSDK(settings_, {}, "."));
  EXPECT_TRUE(fs::exists(dir_ / "sdk.tar.gz"));
  EXPECT_EQ(ReadFile(dir_ / "elsewhere/share/doc"), "not ours");
}

// An existing directory with nothing in it fails just as a missing one does, and the error holds
// tar's exit status alone.
TEST_F(PackTest, TarsRefusalIsTheError) {
  for (const char* sdk : {"empty", "missing"}) {
    if (std::string(sdk) == "empty") fs::create_directories(dir_ / sdk);
    base::Result<void> done = PackPythonSDK(settings_, {}, sdk);
    ASSERT_FALSE(done) << sdk;
    EXPECT_EQ(done.error().message(), "exit status 2") << sdk;
  }
}

// The archive is uploaded by its absolute path, yet the object has just the file name below the
// prefix. The archive is also still on disk afterwards, as the last comparison reads it.
TEST_F(PackTest, WithUploadTheArchiveGoesToTheStore) {
  fakes::s3::Store store({"vemo-bucket"});
  ASSERT_TRUE(store.ok()) << store.problem();
  Grant(store.endpoint(), "users/u1");
  WriteFile(dir_ / "sdk/main.py", "print(1)");
  ASSERT_TRUE(PackPythonSDK(settings_, {.UploadPackage = true}, "sdk"));
  std::string archive = (dir_ / "sdk.tar.gz").string();
  EXPECT_THAT(console_.out_text(), HasSubstr("[PYSDK] Uploading package: " + archive + "\n"));
  EXPECT_THAT(AuthorizeQueries(), ElementsAre("type=public"));
  httplib::Result got = Get(store, "/vemo-bucket/users/u1/sdk.tar.gz");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_TRUE(got->body == ReadFile(archive));
}

}  // namespace
}  // namespace vemocmd
