// `vemocmd upload` as a whole process on the object-storage leg: the platform
// test server grants a security token and the object-storage test server,
// which insists on that token and the granted keys, takes the upload.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "build_paths/build_paths.h"
#include "cmd/run_program.h"
#include "fakes/platform/server.h"
#include "fakes/zib/server.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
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

  void Write(const std::string& name, const std::string& content) {
    fs::create_directories((work_ / name).parent_path());
    std::ofstream(work_ / name, std::ios::binary) << content;
  }

  // `vemocmd upload` with the arguments, in the scratch work directory.
  Process Upload(std::vector<std::string> args) {
    std::vector<std::string> argv = {"--access_id", kAccessId,    "--access_key",
                                     kAccessKey,    "--endpoint", platform_.endpoint(),
                                     "upload"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(BinaryPath(VEMOCMD_PATH), argv, {{"HOME", home_.string()}},
                      {.cwd = work_.string()});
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

}  // namespace
