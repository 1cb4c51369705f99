// `vemocmd upload` as a whole process: the platform test server grants a
// security token and the object-storage test server, which insists on that
// token and the granted keys, takes the upload; or the grant holds no token
// and the S3-compatible test store takes it, behind a relay that passes on
// only whole requests. zibutil's cp, which the object-storage leg runs,
// stands beside it where both must behave alike.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "build_paths/build_paths.h"
#include "cmd/run_program.h"
#include "fakes/platform/server.h"
#include "fakes/s3/relay.h"
#include "fakes/s3/store.h"
#include "fakes/zib/server.h"
#include "terminal_screen.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kAccessId[] = "e2e-access-id";
constexpr char kAccessKey[] = "e2e-access-key";
constexpr char kBucket[] = "vemo-bucket";

class UploadE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_.Start());
    ASSERT_TRUE(zib_.Start());
    platform_.SetZibCredentials({{"SecurityToken", "sts-token"},
                                 {"AccessKeyId", "sts-id"},
                                 {"AccessKeySecret", "sts-secret"},
                                 {"Endpoint", zib_.endpoint()},
                                 {"Bucket", kBucket},
                                 {"Path", "users/u1"}});
    std::string pattern = (fs::temp_directory_path() / "vemocmd-upload-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    fs::create_directories(home_ = dir_ / "home");
    fs::create_directories(work_ = dir_ / "work");
  }
  void TearDown() override {
    zib_.Stop();
    platform_.Stop();
    fs::remove_all(dir_);
  }

  void GrantZib(const std::string& path) {
    platform_.SetZibCredentials({{"SecurityToken", "sts-token"},
                                 {"AccessKeyId", "sts-id"},
                                 {"AccessKeySecret", "sts-secret"},
                                 {"Endpoint", zib_.endpoint()},
                                 {"Bucket", kBucket},
                                 {"Path", path}});
  }
  // No token: the S3-compatible store at endpoint.
  void GrantS3(const std::string& endpoint, const std::string& path) {
    platform_.SetZibCredentials({{"SecurityToken", ""},
                                 {"AccessKeyId", "sts-id"},
                                 {"AccessKeySecret", "sts-secret"},
                                 {"Endpoint", endpoint},
                                 {"Bucket", kBucket},
                                 {"Path", path}});
  }

  // The names in the work directory.
  std::set<std::string> WorkEntries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  void Write(const std::string& name, const std::string& content) {
    fs::create_directories((work_ / name).parent_path());
    std::ofstream(work_ / name, std::ios::binary) << content;
  }

  // The arguments of `vemocmd upload` with args.
  std::vector<std::string> UploadArgs(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"--access_id", kAccessId,    "--access_key",
                                     kAccessKey,    "--endpoint", platform_.endpoint(),
                                     "upload"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  // The arguments of `zibutil cp` from source to destination with the grant's keys.
  std::vector<std::string> CpArgs(const std::string& source, const std::string& destination,
                                  const std::vector<std::string>& options) const {
    std::vector<std::string> argv = {"cp",     source, destination,  "-e", zib_.endpoint(), "-i",
                                     "sts-id", "-k",   "sts-secret", "-t", "sts-token"};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
  }

  // `vemocmd upload` with the arguments, in the scratch work directory.
  Process Upload(std::vector<std::string> args) {
    return RunProgram(BinaryPath(VEMOCMD_PATH), UploadArgs(args), {{"HOME", home_.string()}},
                      {.cwd = work_.string()});
  }

  // The program with args in the work directory, its standard input a pipe
  // that holds "hello\n", killed (and failing the test) if it runs a minute.
  Process RunOnAPipe(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"-c", "exec \"$0\" \"$@\" < <(echo hello)", program};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram("/bin/bash", argv, {{"HOME", home_.string()}},
                      {.cwd = work_.string(), .bounded = true});
  }

  // A successful upload of the arguments: the one authorisation request with
  // its query, the two lines naming where cp sends the source, every storage
  // request accepted with the granted token, and nothing of cp's left behind.
  std::string Granted(const std::vector<std::string>& args, const std::string& query,
                      const std::string& target) {
    platform_.ClearRequests();
    zib_.ClearRequests();
    Process p = Upload(args);
    EXPECT_EQ(p.status, 0) << p.out << p.err;
    std::vector<std::string> queries;
    for (const auto& r : platform_.requests()) {
      EXPECT_EQ(r.rejected, "") << r.path;
      if (r.path == "/api/services/zib_authorize") queries.push_back(r.query);
    }
    EXPECT_THAT(queries, ElementsAre(query));
    EXPECT_THAT(p.out, HasSubstr("[OK] zib endpoint:    [" + zib_.endpoint() +
                                 "]\n[OK] zib target path: [zib://vemo-bucket/" + target + "]\n"));
    std::vector<fakes::zib::RecordedRequest> requests = zib_.requests();
    EXPECT_FALSE(requests.empty());
    for (const auto& r : requests) {
      EXPECT_EQ(r.rejected, "") << r.method << " " << r.path;
      EXPECT_EQ(r.HeaderValue("X-Zib-Security-Token"), "sts-token") << r.method << " " << r.path;
    }
    EXPECT_FALSE(fs::exists(work_ / ".zibutil_checkpoint"));
    EXPECT_FALSE(fs::exists(work_ / "zibutil_output"));
    return p.out;
  }

  fakes::platform::Server platform_{{.access_id = kAccessId, .access_key = kAccessKey}};
  fakes::zib::Server zib_{
      {.access_id = "sts-id", .access_key = "sts-secret", .security_token = "sts-token"}};
  fs::path dir_, home_, work_;
};

TEST_F(UploadE2E, AFileLandsUnderTheGrantedPrefix) {
  // Three parts of the resumable upload, each with a checkpoint.
  std::string content(300 * 1024, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 251);
  for (const char* name : {"a", "b", "c", "d", "e"}) Write("data/" + std::string(name), content);
  const std::string absolute = (work_ / "data").string();
  struct Case {
    std::vector<std::string> args;
    std::string query, key;
  } cases[] = {
      {{"data/a"}, "type=public", "users/u1/a"},
      {{"-I", "data/b"}, "type=inner", "users/u1/b"},
      {{absolute + "/c"}, "type=public", "users/u1/c"},
      // -k: the source as typed names the object.
      {{"-k", "data/d"}, "type=public", "users/u1/data/d"},
      {{"-k", "-I", absolute + "/e"}, "type=inner", "users/u1" + absolute + "/e"},
  };
  std::vector<std::string> keys;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_THAT(Granted(c.args, c.query, c.key), HasSubstr("OK num: 1(upload 1 files)"));
    std::optional<std::string> stored = zib_.Object(kBucket, c.key);
    ASSERT_TRUE(stored) << c.key;
    EXPECT_TRUE(*stored == content) << c.key;
    keys.push_back(c.key);
  }
  std::ranges::sort(keys);
  EXPECT_EQ(zib_.Keys(kBucket), keys);
}

// A checkpoint folder that an earlier run left, empty, goes with the next
// successful upload, which runs cp in this process.
TEST_F(UploadE2E, ACheckpointFolderLeftBeforeGoes) {
  Write("data/a", "a");
  fs::create_directory(work_ / ".zibutil_checkpoint");
  EXPECT_THAT(Granted({"data/a"}, "type=public", "users/u1/a"),
              HasSubstr("OK num: 1(upload 1 files)"));
}

TEST_F(UploadE2E, ADirectoryGoesWholeBelowItsName) {
  Write("sets/data/a.txt", "a\n");
  Write("sets/data/sub/b.txt", "b\n");
  Write("sets/data/empty", "");
  struct Case {
    std::vector<std::string> args;
    std::string query, prefix;
  } cases[] = {
      // A trailing separator still names the directory itself.
      {{"sets/data/"}, "type=public", "users/u1/data"},
      {{"-k", "-I", "sets/data"}, "type=inner", "users/u1/sets/data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_THAT(Granted(c.args, c.query, c.prefix),
                HasSubstr("Succeed: Total num: 4, size: 4. OK num: 4(upload 3 files, 1 "
                          "directories)."));
    EXPECT_EQ(zib_.Object(kBucket, c.prefix + "/a.txt"), "a\n");
    EXPECT_EQ(zib_.Object(kBucket, c.prefix + "/sub/b.txt"), "b\n");
    EXPECT_EQ(zib_.Object(kBucket, c.prefix + "/sub/"), "");
    EXPECT_EQ(zib_.Object(kBucket, c.prefix + "/empty"), "");
  }
  EXPECT_EQ(zib_.Keys(kBucket).size(), 8u);
}

// A FIFO in the directory is never opened, which would block for ever: it is
// the one failed entry, and the rest goes up.
TEST_F(UploadE2E, AFIFOInTheDirectoryIsAFailedEntry) {
  Write("tree/a.txt", "a");
  ASSERT_EQ(mkfifo((work_ / "tree/fifo").c_str(), 0644), 0);
  Process p = Upload({"tree"});
  EXPECT_EQ(p.status, 255) << p.out << p.err;
  EXPECT_EQ(zib_.Object(kBucket, "users/u1/tree/a.txt"), "a");
  EXPECT_THAT(p.out, HasSubstr("Error num: 1. OK num: 1(upload 1 files)"));
  EXPECT_THAT(p.out, HasSubstr("tree/fifo is a FIFO, not a file or folder to upload"));
}

// A copy that reports a failed entry is a failed upload: cp's lines and its
// report stay, and the FAILED line ends the command. A grant whose token
// holds a line break is one such failure: the token would add headers of its
// own to every storage request, so none is sent.
TEST_F(UploadE2E, AFailedEntryOfTheCopyIsAFailedUpload) {
  Write("m.bin", "m");
  struct Case {
    std::string title, token;
    std::function<void()> fault;
    std::string shown;
  } cases[] = {
      {"the store refuses the file", "sts-token",
       [this] {
         fakes::zib::Fault refused = fakes::zib::Fault::ErrorDocument(
             fakes::zib::MethodIs("POST"), 500, "InternalError", "broken");
         refused.times = -1;
         zib_.Inject(refused);
       },
       "broken"},
      {"a line break in the granted token", "sts-token\r\nX-Injected: 1", [] {},
       "invalid header field value for \"X-Zib-Security-Token\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    platform_.SetZibCredentials({{"SecurityToken", c.token},
                                 {"AccessKeyId", "sts-id"},
                                 {"AccessKeySecret", "sts-secret"},
                                 {"Endpoint", zib_.endpoint()},
                                 {"Bucket", kBucket},
                                 {"Path", "users/u1"}});
    zib_.ClearRequests();
    c.fault();
    Process p = Upload({"m.bin"});
    zib_.ClearFaults();
    EXPECT_EQ(p.status, 255) << p.out << p.err;
    EXPECT_THAT(p.out,
                HasSubstr("FinishWithError: Total num: 1, size: 1. Error num: 1. OK num: 0"));
    EXPECT_THAT(p.out, HasSubstr(c.shown));
    EXPECT_THAT(p.out, HasSubstr("[FAILED] failed entries: 1, see more information in file: "
                                 "zibutil_output/zibutil_report_"));
    EXPECT_THAT(p.out, Not(HasSubstr("X-Injected")));
    EXPECT_EQ(fs::exists(work_ / "zibutil_output"), true);
    fs::remove_all(work_ / "zibutil_output");
  }
  // The token with a line break reached no request.
  for (const auto& r : zib_.requests()) ADD_FAILURE() << r.method << " " << r.path;
}

// The object under key in the S3-compatible store, if it has one.
std::optional<std::string> S3Object(const fakes::s3::Store& store, const std::string& key) {
  httplib::Client client("127.0.0.1", store.port());
  httplib::Result got = client.Get("/" + std::string(kBucket) + "/" + key);
  if (!got || got->status != 200) return std::nullopt;
  return got->body;
}

// A source that is no regular file or folder, named directly or through a
// link, is refused before it is opened and before any request, by every way
// of uploading: no request names its key, nothing is stored, nothing is left
// in the work directory, nothing waits (a FIFO without a writer would block
// the open for ever) and nothing is read from it. A file, an empty one and a
// link to one still go up.
TEST_F(UploadE2E, ASourceThatIsNoFileOrFolderIsRefusedBeforeAnyRequest) {
  fakes::s3::Store store({kBucket});
  ASSERT_TRUE(store.ok()) << store.problem();
  fakes::s3::Relay relay(store.port());

  ASSERT_EQ(mkfifo((work_ / "fifo").c_str(), 0644), 0);
  fs::create_symlink("fifo", work_ / "to-fifo");
  // A FIFO with a writer and bytes waiting in it.
  ASSERT_EQ(mkfifo((work_ / "fed").c_str(), 0644), 0);
  const int writer = open((work_ / "fed").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "data\n", 5), 5);
  // What a shell's <(echo hello) names: a pipe under /dev/fd, here inherited.
  int piped[2];
  ASSERT_EQ(pipe(piped), 0);
  ASSERT_EQ(write(piped[1], "hello\n", 6), 6);
  close(piped[1]);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
  const std::string socketPath = (work_ / "sock").string();
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  Write("file.txt", "content\n");
  Write("empty", "");
  fs::create_symlink("file.txt", work_ / "to-file");

  struct Way {
    std::string name;
    std::function<Process(const std::string& source)> run;
    int failed;
    // The stream a refusal shows on, and what its line begins with.
    std::function<const std::string&(const Process&)> stream;
    std::string tag;
    // Where a file named name lands; the object's content there.
    std::function<std::optional<std::string>(const std::string& name)> stored;
  };
  const std::string zibutil = BinaryPath(ZIBUTIL_PATH), vemocmd = BinaryPath(VEMOCMD_PATH);
  auto err = [](const Process& p) -> const std::string& { return p.err; };
  auto out = [](const Process& p) -> const std::string& { return p.out; };
  auto inZib = [this](const std::string& prefix) {
    return [this, prefix](const std::string& name) { return zib_.Object(kBucket, prefix + name); };
  };
  const Way ways[] = {
      {"zibutil cp",
       [&](const std::string& source) {
         return RunOnAPipe(zibutil, CpArgs(source, "zib://vemo-bucket/cp/", {"-f"}));
       },
       1, err, "Error: ", inZib("cp/")},
      {"zibutil cp -r",
       [&](const std::string& source) {
         return RunOnAPipe(zibutil, CpArgs(source, "zib://vemo-bucket/cp-r/", {"-f", "-r"}));
       },
       1, err, "Error: ", inZib("cp-r/")},
      {"vemocmd upload, object storage",
       [&](const std::string& source) {
         GrantZib("zib");
         return RunOnAPipe(vemocmd, UploadArgs({source}));
       },
       255, out, "[FAILED] ", inZib("zib/")},
      {"vemocmd upload, S3-compatible store",
       [&](const std::string& source) {
         GrantS3(relay.endpoint(), "s3");
         return RunOnAPipe(vemocmd, UploadArgs({source}));
       },
       255, out, "[FAILED] ",
       [&](const std::string& name) { return S3Object(store, "s3/" + name); }},
  };
  struct Refused {
    std::string source, kind;
  } refused[] = {
      {"fifo", "FIFO"},       {"to-fifo", "FIFO"},
      {"fed", "FIFO"},        {"/dev/fd/" + std::to_string(piped[0]), "FIFO"},
      {"/dev/stdin", "FIFO"}, {"/dev/zero", "character device"},
      {"sock", "socket"},
  };
  const std::set<std::string> entries = WorkEntries();
  for (const Way& way : ways) {
    for (const Refused& r : refused) {
      SCOPED_TRACE(way.name + ": " + r.source);
      zib_.ClearRequests();
      platform_.ClearRequests();
      Process p = way.run(r.source);
      EXPECT_EQ(p.status, way.failed) << p.out << p.err;
      EXPECT_THAT(way.stream(p), HasSubstr(way.tag + r.source + " is a " + r.kind +
                                           ", not a file or folder to upload\n"));
      EXPECT_THAT(p.out, Not(HasSubstr("Succeed")));
      for (const auto& q : zib_.requests()) ADD_FAILURE() << q.method << " " << q.path;
      // vemocmd does not ask the platform for a grant either
      EXPECT_TRUE(platform_.requests().empty());
      EXPECT_FALSE(way.stored(fs::path(r.source).filename()));
      EXPECT_EQ(WorkEntries(), entries);
    }
  }
  EXPECT_TRUE(zib_.Keys(kBucket).empty());
  // Nothing read them: their bytes are still there.
  char bytes[16];
  EXPECT_EQ(read(writer, bytes, sizeof bytes), 5);
  EXPECT_EQ(read(piped[0], bytes, sizeof bytes), 6);
  close(writer);
  close(piped[0]);
  close(sock);

  for (const Way& way : ways) {
    for (const char* source : {"file.txt", "empty", "to-file"}) {
      SCOPED_TRACE(way.name + ": " + source);
      Process p = way.run(source);
      EXPECT_EQ(p.status, 0) << p.out << p.err;
      EXPECT_EQ(way.stored(source), std::string(source) == "empty" ? "" : "content\n");
    }
  }
  // The S3-compatible store saw the three files only, none of the refused sources.
  std::vector<std::string> targets;
  for (const auto& seen : relay.Requests(3)) targets.push_back(seen.method + " " + seen.target);
  EXPECT_THAT(targets, ElementsAre("PUT /vemo-bucket/s3/file.txt", "PUT /vemo-bucket/s3/empty",
                                   "PUT /vemo-bucket/s3/to-file"));

  // hash reads a FIFO, which has a writer here, as it reads a file.
  Write("data.txt", "data");
  Process hashed =
      RunProgram("/bin/bash", {"-c", "printf data > fed & exec \"$0\" hash fed", zibutil},
                 {{"HOME", home_.string()}}, {.cwd = work_.string(), .bounded = true});
  EXPECT_EQ(hashed.status, 0) << hashed.err;
  Process file = RunProgram(zibutil, {"hash", "data.txt"}, {{"HOME", home_.string()}},
                            {.cwd = work_.string()});
  EXPECT_THAT(hashed.out, HasSubstr("CRC64-ECMA"));
  EXPECT_EQ(hashed.out, file.out);
}

// A file rewritten, grown or shrunk while the PUT to the S3-compatible store
// goes out is cut short before its last bytes: the store keeps nothing of it
// (an object already there stays as it was) and the upload fails naming the
// file. The relay holds the body back while the file changes, so the change
// comes before the tool has read the file's end; it passes on whole requests
// only, as a real store keeps only those, and shows that the one cut short
// never reached the store.
TEST_F(UploadE2E, AFileChangedWhileItGoesToTheS3StoreIsNoObject) {
  fakes::s3::Store store({kBucket});
  ASSERT_TRUE(store.ok()) << store.problem();
  fakes::s3::Relay relay(store.port());
  GrantS3(relay.endpoint(), "s3");
  // Far more than the loopback sockets take while the relay does not read.
  const std::string before(16 << 20, 'o');
  enum class Change { kNone, kRewritten, kGrown, kShrunk };
  struct Case {
    std::string title, name;
    Change change;
    std::optional<std::string> prior;
  } cases[] = {
      {"unchanged", "same.bin", Change::kNone, std::nullopt},
      {"rewritten in place over an object", "same.bin", Change::kRewritten, before},
      {"rewritten in place", "new.bin", Change::kRewritten, std::nullopt},
      {"grown", "grown.bin", Change::kGrown, std::nullopt},
      {"shrunk", "shrunk.bin", Change::kShrunk, std::nullopt},
  };
  size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Write(c.name, before);
    const fs::path path = work_ / c.name;
    // An earlier time, so that the change moves it whatever the clock's grain.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    relay.HoldBody([&](const httplib::Request&) {
      if (c.change == Change::kGrown) {
        std::ofstream(path, std::ios::binary | std::ios::app) << "more";
      } else if (c.change == Change::kShrunk) {
        fs::resize_file(path, before.size() / 2);
      } else if (c.change == Change::kRewritten) {
        std::fstream(path, std::ios::binary | std::ios::in | std::ios::out)
            << std::string(before.size(), 'n');
      }
    });
    Process p = Upload({c.name});
    std::vector<fakes::s3::Relay::Seen> seen = relay.Requests(++requests);
    ASSERT_EQ(seen.size(), requests);
    const fakes::s3::Relay::Seen& put = seen.back();
    EXPECT_EQ(put.method + " " + put.target, "PUT /vemo-bucket/s3/" + c.name);
    EXPECT_EQ(put.length, static_cast<std::int64_t>(before.size()));
    std::optional<std::string> stored = S3Object(store, "s3/" + c.name);
    if (c.change == Change::kNone) {
      EXPECT_EQ(p.status, 0) << p.out << p.err;
      EXPECT_TRUE(put.forwarded);
      EXPECT_TRUE(stored == before);
      continue;
    }
    EXPECT_EQ(p.status, 255) << p.out << p.err;
    EXPECT_THAT(p.out, EndsWith("[FAILED] Failed to upload [" + c.name + "]: the file " + c.name +
                                " changed while it was being uploaded\n"));
    EXPECT_THAT(p.out, Not(HasSubstr("successfully")));
    EXPECT_LT(put.received, put.length);
    EXPECT_FALSE(put.forwarded);
    EXPECT_TRUE(stored == c.prior) << (stored ? stored->substr(0, 16) : "no object");
  }
}

// The S3 upload's bar on a terminal: redrawn in place with cursor moves and
// erases, or, where TERM names a terminal without cursor control, with
// carriage returns and blanks alone; either way it ends with its 100% line.
TEST_F(UploadE2E, TheS3BarMovesNoCursorOnATerminalThatHasNoCursorControl) {
  fakes::s3::Store store({kBucket});
  ASSERT_TRUE(store.ok()) << store.problem();
  GrantS3(store.endpoint(), "s3");
  Write("bar.bin", std::string(3 << 20, 'b'));
  for (const char* term : {"xterm", "dumb"}) {
    SCOPED_TRACE(term);
    Process p = RunProgram(BinaryPath(VEMOCMD_PATH), UploadArgs({"bar.bin"}),
                           {{"HOME", home_.string()}, {"TERM", term}},
                           {.cwd = work_.string(), .terminal = 2, .columns = 60});
    EXPECT_EQ(p.status, 0) << p.out << p.err;
    EXPECT_EQ(p.err.find('\x1b') == std::string::npos, std::string(term) == "dumb") << p.err;
    EXPECT_THAT(p.err, testing::StartsWith("\r"));
    // Of all the bars drawn the last stays, alone, its line ended.
    TerminalScreen screen(60, 24);
    screen.Feed(p.err);
    EXPECT_THAT(screen.Lines(), ElementsAre(testing::StartsWith("3.00 MiB / 3.00 MiB [====")))
        << p.err;
    EXPECT_THAT(screen.Lines(), ElementsAre(HasSubstr("] 100.00%"))) << p.err;
    EXPECT_EQ(screen.Screen().back(), "") << "the last line is ended";
  }
}

}  // namespace
