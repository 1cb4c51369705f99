// zibutil cp uploading to the local object storage, run as a user runs it.
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "build_paths/build_paths.h"
#include "cmd/run_program.h"
#include "fakes/zib/server.h"
#include "wait_until.h"
#include "zib/bucket.h"
#include "zib/checkpoint.h"
#include "zib/client.h"
#include "zib/download_checkpoint.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

class CpTest : public testing::Test {
 protected:
  void SetUp() override {
    fakes::zib::Options options;
    options.access_id = "demo-id";
    options.access_key = "secret";
    server_ = std::make_unique<fakes::zib::Server>(options);
    ASSERT_TRUE(server_->Start());
    std::string pattern = (fs::temp_directory_path() / "zibutil-cp-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a file under the scratch directory, making its parents.
  void Write(const std::string& name, const std::string& text) {
    fs::create_directories(fs::path(dir_ / name).parent_path());
    std::ofstream(dir_ / name) << text;
  }

  Process Cp(std::vector<std::string> args, std::optional<std::string> input = "") {
    args.insert(args.begin(), "cp");
    return Zibutil(std::move(args), std::move(input));
  }

  // A command of the tool against the server, run in cwd_.
  Process Zibutil(std::vector<std::string> args, std::optional<std::string> input = "") {
    return RunProgram(BinaryPath(ZIBUTIL_PATH), WithServer(std::move(args)), Environment(),
                      {.cwd = WorkDir(), .input = std::move(input)});
  }

  // The same, left running with its input open.
  RunningProgram StartCp(std::vector<std::string> args) {
    args.insert(args.begin(), "cp");
    return StartZibutil(std::move(args));
  }
  RunningProgram StartZibutil(std::vector<std::string> args) {
    return StartProgram(BinaryPath(ZIBUTIL_PATH), WithServer(std::move(args)), Environment(),
                        WorkDir());
  }

  // Stops the run with SIGINT once the server holds one request and ready()
  // holds, then lets the request go and takes the fault away.
  void InterruptWhileHeld(RunningProgram& run, const std::function<bool()>& ready) {
    EXPECT_TRUE(WaitUntil([&] { return server_->Stalled() == 1 && ready(); })) << run.OutputSoFar();
    kill(run.pid, SIGINT);
    const int status = EndProgram(run);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    server_->Release();
    EXPECT_TRUE(WaitUntil([&] { return server_->Stalled() == 0; }));
    server_->ClearFaults();
  }

  // args followed by more.
  static std::vector<std::string> Plus(std::vector<std::string> args,
                                       const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  std::vector<std::string> WithServer(std::vector<std::string> args) const {
    args.insert(args.end(), {"-e", server_->endpoint(), "-i", "demo-id", "-k", "secret"});
    return args;
  }
  std::map<std::string, std::string> Environment() const {
    return {{"HOME", dir_.string()}, {"LANG", "C"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};
  }
  std::string WorkDir() const { return cwd_.empty() ? dir_.string() : cwd_.string(); }

  int Count(const std::string& method) const {
    auto requests = server_->requests();
    return static_cast<int>(std::ranges::count_if(
        requests, [&](const fakes::zib::RecordedRequest& r) { return r.method == method; }));
  }

  fs::path ReportDir() const { return dir_ / "zibutil_output"; }

  // Writes big.bin, three parts of 100 KiB, and gives the arguments that
  // upload it part by part with one attempt each. Its second part fails once,
  // so that the first run leaves the checkpoint of the first.
  std::vector<std::string> InThreePartsTheSecondFailingOnce(const std::string& big) {
    Write("big.bin", big);
    server_->Inject(fakes::zib::Fault::ErrorDocument(fakes::zib::PartNumberIs(2), 500,
                                                     "InternalError", "once"));
    return {"big.bin", "zib://bkt/big", "-f", "--bigfile-threshold", "1", "--part-size",
            "102400",  "--parallel",    "1",  "--retry-times",       "1"};
  }

  static std::vector<fs::path> Entries(const fs::path& dir) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(dir)) entries.push_back(entry.path());
    return entries;
  }

  std::unique_ptr<fakes::zib::Server> server_;
  fs::path dir_;
  fs::path cwd_;  // empty: dir_
};

TEST_F(CpTest, TreeWithMarkersLinkAndBlanks) {
  Write("src/a/b.txt", "hello\n");
  Write("src/a/with blank.txt", "x\n");
  Write("src/top.bin", std::string(300000, 'z'));
  fs::create_directories(dir_ / "src/e");
  fs::create_symlink("a/b.txt", dir_ / "src/link");
  // The big file goes in parts, the others in one request each.
  Process p = Cp({"src", "zib://bkt/p", "-r", "--bigfile-threshold", "200000"});
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_THAT(server_->Keys("bkt"), ElementsAre("p/a/", "p/a/b.txt", "p/a/with blank.txt", "p/e/",
                                                "p/link", "p/top.bin"));
  EXPECT_EQ(server_->Object("bkt", "p/a/"), "");
  EXPECT_EQ(server_->Object("bkt", "p/link"), "hello\n");
  EXPECT_EQ(server_->Object("bkt", "p/top.bin")->size(), 300000u);
  // 6 + 2 + 300000 bytes of files and the link's own 7.
  EXPECT_THAT(p.out, EndsWith("Succeed: Total num: 6, size: 300,015. OK num: 6(upload 4 files, 2 "
                              "directories).\n"));
  EXPECT_FALSE(fs::exists(dir_ / ".zibutil_checkpoint"));
  EXPECT_FALSE(fs::exists(ReportDir()));
}

TEST_F(CpTest, SingleFileNamesAndRetries) {
  Write("one.txt", "1");
  ASSERT_EQ(Cp({"one.txt", "zib://bkt", "-f"}).status, 0);
  ASSERT_EQ(Cp({"one.txt", "zib://bkt/dir/", "-f"}).status, 0);
  ASSERT_EQ(Cp({"one.txt", "zib://bkt/name", "-f"}).status, 0);
  EXPECT_THAT(server_->Keys("bkt"), ElementsAre("dir/one.txt", "name", "one.txt"));

  // The retry line names the file as it is, braces included.
  for (const std::string name : {"one.txt", "b{}.txt", "c{0}{", "d}"}) {
    SCOPED_TRACE(name);
    Write(name, "1");
    server_->Inject(fakes::zib::Fault::ErrorDocument(fakes::zib::MethodIs("PUT"), 503,
                                                     "ServiceUnavailable", "busy"));
    Process retried = Cp({name, "zib://bkt/again", "-f", "--retry-times", "2"});
    EXPECT_EQ(retried.status, 0) << retried.err;
    EXPECT_THAT(retried.out, HasSubstr("\nretry count:1:put object from file:" + name + ".\n"));
    EXPECT_EQ(server_->Object("bkt", "again"), "1");
  }
}

TEST_F(CpTest, FailedFileReportedAndRunGoesOn) {
  Write("src/a.txt", "a");
  Write("src/b.txt", "b");
  server_->Inject(fakes::zib::Fault::ErrorDocument(fakes::zib::PathStartsWith("/bkt/b.txt"), 500,
                                                   "InternalError", "broken"));
  Process p = Cp({"src", "zib://bkt", "-r", "-f", "--retry-times", "1"});
  // Every line and the report as before, and a failed run: an entry failed.
  EXPECT_EQ(p.status, 1) << p.err;
  EXPECT_TRUE(std::regex_match(p.err, std::regex("Error: failed entries: 1, see more information "
                                                 "in file: zibutil_output/zibutil_report_"
                                                 "\\d{8}_\\d{6}\\.report\n")))
      << p.err;
  EXPECT_THAT(p.out, HasSubstr("Error occurs, message: "));
  EXPECT_THAT(p.out, EndsWith("FinishWithError: Total num: 2, size: 2. Error num: 1. OK num: "
                              "1(upload 1 files), Transfer size: 2.\n"));
  std::vector<fs::path> reports = Entries(ReportDir());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(std::regex_match(reports[0].filename().string(),
                               std::regex(R"(zibutil_report_\d{8}_\d{6}\.report)")));
  const std::string text = ReadFile(reports[0]);
  EXPECT_TRUE(std::regex_match(
      text, std::regex("# \n\\[Error\\] \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d upload src/b.txt "
                       "to zib://bkt/b.txt error, info: .*broken.*File=src/b.txt\n")))
      << text;
  // Nothing to resume: the directory the run made is gone.
  EXPECT_FALSE(fs::exists(dir_ / ".zibutil_checkpoint"));
}

TEST_F(CpTest, AccessDeniedStopsTheBatchUnreported) {
  Write("src/a.txt", "a");
  server_->Inject(
      fakes::zib::Fault::ErrorDocument(fakes::zib::MethodIs("PUT"), 403, "AccessDenied", "no"));
  Process p = Cp({"src", "zib://bkt", "-r", "-f", "--retry-times", "1"});
  EXPECT_EQ(p.status, 1);
  EXPECT_THAT(p.err, HasSubstr("AccessDenied"));
  EXPECT_THAT(p.out, EndsWith("When error happens.\n"));
  EXPECT_THAT(p.out, testing::Not(HasSubstr("Error occurs")));
  EXPECT_FALSE(fs::exists(ReportDir()));
  // The first part was refused: nothing to resume, and the empty directory the run made is gone.
  EXPECT_FALSE(fs::exists(dir_ / ".zibutil_checkpoint"));
}

// A stop error ends the run while another task still checks an object that
// exists: once the run's last line is out, that task asks nothing and the
// run ends without an answer.
TEST_F(CpTest, NoQuestionComesAfterTheLastLine) {
  Write("src/a.txt", "a");
  Write("src/b.txt", "b");
  server_->PutObject("bkt", "a.txt", "old");
  const auto go = std::make_shared<std::atomic<bool>>(false);
  fakes::zib::Fault hold;
  hold.when = [](const fakes::zib::RecordedRequest& r) {
    return r.method == "HEAD" && r.path == "/bkt/a.txt";
  };
  hold.kind = fakes::zib::Fault::Kind::kCall;
  hold.call = [go](const fakes::zib::RecordedRequest&) { WaitUntil([&] { return go->load(); }); };
  server_->Inject(hold);
  server_->Inject(
      fakes::zib::Fault::ErrorDocument(fakes::zib::MethodIs("PUT"), 403, "AccessDenied", "no"));
  RunningProgram p = StartCp({"src", "zib://bkt", "-r", "--retry-times", "1", "-j", "2"});
  ASSERT_TRUE(WaitUntil([&] {
    return p.OutputSoFar().find("When error happens.") != std::string::npos;
  })) << p.OutputSoFar();
  *go = true;
  // Its input stays open: a question would wait for good.
  const int status = WaitForProgram(p.pid, true, std::chrono::minutes(2));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const std::string out = p.OutputSoFar();
  EXPECT_THAT(out, HasSubstr("When error happens.\nError: "));
  EXPECT_THAT(out, testing::Not(HasSubstr("overwrite")));
  EXPECT_EQ(server_->Object("bkt", "a.txt"), "old");
  close(p.input);
  fs::remove(p.output);
}

TEST_F(CpTest, OverwriteQuestionUpdateAndSnapshot) {
  Write("k.txt", "new");
  server_->PutObject("bkt", "k.txt", "old");
  const std::string question = "cp: overwrite \"zib://bkt/k.txt\"(y or N)? ";
  struct Case {
    std::optional<std::string> input;
    std::string content;
  };
  const Case cases[] = {{"N\n", "old"}, {"", "old"}, {"yes please\n", "old"}, {"y\n", "new"}};
  for (const Case& c : cases) {
    Process p = Cp({"k.txt", "zib://bkt"}, c.input);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_THAT(p.out, testing::StartsWith(question));
    EXPECT_EQ(server_->Object("bkt", "k.txt"), c.content) << *c.input;
  }
  EXPECT_THAT(Cp({"k.txt", "zib://bkt"}, "N\n").out,
              EndsWith("Succeed: Total num: 1, size: 3. OK num: 1(skip 1 files), Skip size: 3.\n"));

  // The object is newer than the file: no question, no PUT.
  fs::last_write_time(dir_ / "k.txt", fs::file_time_type::clock::now() - std::chrono::hours(1));
  server_->ClearRequests();
  EXPECT_EQ(Cp({"k.txt", "zib://bkt", "-u"}).status, 0);
  EXPECT_EQ(Count("PUT"), 0);
  EXPECT_EQ(Count("HEAD"), 1);

  // A snapshot record of the same time skips without any request.
  ASSERT_EQ(Cp({"k.txt", "zib://bkt/s", "--snapshot-path", "snap"}).status, 0);
  server_->ClearRequests();
  Process again = Cp({"k.txt", "zib://bkt/s", "--snapshot-path", "snap"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(CpTest, FiltersAndOptionChecks) {
  for (const char* name : {"a.txt", "b.txt", "c.jpg"}) Write(std::string("src/") + name, "x");
  Process p = Cp({"src", "zib://bkt", "-r", "-f", "--exclude", "*.txt", "--include", "a.txt"});
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_THAT(server_->Keys("bkt"), ElementsAre("a.txt", "c.jpg"));

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"src", "zib://bkt", "--include", "*.txt"},
       "Error: --include or --exclude only work with --recursive\n"},
      {{"src", "zib://bkt", "-r", "--include", "docs/*.txt"},
       "Error: --include or --exclude does not support format containing dir info\n"},
      {{"src", "zib://bkt", "-r", "--payer", "requester"},
       "Error: invalid request payer: requester, please check\n"},
      {{"src", "zib://bkt"},
       "Error: source URL:[{src}] include directories, please use --recursive option\n"},
      {{"src", "other"},
       "Error: copy files between local file system is not allowed in zibutil, if you want to "
       "upload to zib, please make sure dest_url starts with \"zib://\",dest_url:other\n"},
      {{"src", "src", "zib://bkt"},
       "Error: invalid url: src, multiple source url in upload operation\n"},
      {{"src", "zib://bkt", "--range", "1-2"},
       "Error: invalid usage of \"cp\" command, reason: only download support option: "
       "\"range\", please try \"help cp\" for more information\n"},
  };
  for (const Case& c : cases) {
    Process failed = Cp(c.args);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, c.err);
  }
}

TEST_F(CpTest, CheckpointDirectoryOfTheUserStays) {
  Write("mine/keep.txt", "mine");
  Write("src/a.txt", "a");
  Process p =
      Cp({"src", "zib://bkt", "-r", "-f", "--checkpoint-dir", "mine", "--bigfile-threshold", "0"});
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(server_->Object("bkt", "a.txt"), "a");
  EXPECT_THAT(Entries(dir_ / "mine"), ElementsAre(dir_ / "mine/keep.txt"));
}

TEST_F(CpTest, DownloadTreeThenNothingWithUpdate) {
  server_->PutObject("bkt", "good/a.txt", "aa");
  server_->PutObject("bkt", "good/s/b.txt", "bbb");
  server_->PutObject("bkt", "good/e/", "");
  server_->PutObject("bkt", "good//etc/x", "x");
  Process p = Cp({"zib://bkt/good/", "out", "-r", "-f"});
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(ReadFile(dir_ / "out/a.txt"), "aa");
  EXPECT_EQ(ReadFile(dir_ / "out/s/b.txt"), "bbb");
  EXPECT_TRUE(fs::is_directory(dir_ / "out/e"));
  // "/etc/x" after the prefix is joined below the destination.
  EXPECT_EQ(ReadFile(dir_ / "out/etc/x"), "x");
  EXPECT_THAT(p.out, EndsWith("Succeed: Total num: 4, size: 6. OK num: 4(download 4 objects).\n"));
  server_->ClearRequests();
  Process again = Cp({"zib://bkt/good/", "out", "-r", "-u"});
  EXPECT_EQ(again.status, 0) << again.err;
  for (const auto& r : server_->requests()) EXPECT_EQ(r.path, "/bkt/") << r.method;
  EXPECT_THAT(again.out, HasSubstr("(skip 4 objects)"));
}

// A folder marker over a folder overwrites nothing, whoever made the folder:
// here a run of the deepest marker, before the tree, made it and its
// parents, as the task of a deeper key does when it comes first. Whatever a
// download would overwrite is still asked about, and a link is still refused.
TEST_F(CpTest, AFolderMarkerOverAFolderIsNoOverwrite) {
  for (const char* key : {"m/l0/", "m/l0/l1/", "m/l0/l1/l2/"}) server_->PutObject("bkt", key, "");
  server_->PutObject("bkt", "m/f.txt", "f");
  const fs::path out = dir_ / "out";
  const auto deeperFirst = [&] {
    ASSERT_EQ(Cp({"zib://bkt/m/l0/l1/", "out/l0/l1/", "-r"}).status, 0);
    ASSERT_TRUE(fs::is_directory(out / "l0/l1/l2"));
  };
  const std::string allDone = "Succeed: Total num: 4, size: 1. OK num: 4(download 4 objects).\n";
  const std::string oneSkipped =
      "Succeed: Total num: 4, size: 1. OK num: 4(download 3 objects, skip 1 objects).\n";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<std::string> options;
    std::string asked;  // the path the one question names; empty: none
    int status;
    std::string last;
  } cases[] = {
      {"a fresh destination", [] {}, {}, "", 0, allDone},
      {"the deepest marker first", deeperFirst, {}, "", 0, allDone},
      {"the same with -f", deeperFirst, {"-f"}, "", 0, allDone},
      {"the same with -u",
       deeperFirst,
       {"-u"},
       "",
       0,
       "Succeed: Total num: 4, size: 1. OK num: 4(download 1 objects, skip 3 objects).\n"},
      {"a marker over a file",
       [&] { Write("out/l0/l1/l2", "mine"); },
       {},
       "out/l0/l1/l2/",
       0,
       oneSkipped},
      {"a marker over a FIFO",
       [&] {
         fs::create_directories(out / "l0/l1");
         ASSERT_EQ(mkfifo((out / "l0/l1/l2").c_str(), 0644), 0);
       },
       {},
       "out/l0/l1/l2/",
       0,
       oneSkipped},
      {"a file over a folder",
       [&] { fs::create_directories(out / "f.txt"); },
       {},
       "out/f.txt",
       0,
       "Succeed: Total num: 4, size: 1. OK num: 4(download 3 objects, skip 1 objects), Skip "
       "size: 1.\n"},
      {"a marker over a link to a folder",
       [&] {
         fs::create_directories(out);
         fs::create_directories(dir_ / "elsewhere/l1");
         fs::create_directory_symlink(dir_ / "elsewhere", out / "l0");
       },
       {},
       "",
       1,
       "FinishWithError: Total num: 4, size: 1. Error num: 3. OK num: 1(download 1 objects), "
       "Transfer size: 1.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    Process p = Cp(Plus({"zib://bkt/m/", "out", "-r"}, c.options));
    EXPECT_EQ(p.status, c.status) << p.err;
    const std::string question = "cp: overwrite \"" + c.asked + "\"(y or N)? ";
    const auto asked = [&] {
      std::size_t count = 0;
      for (std::size_t at = p.out.find("cp: overwrite "); at != std::string::npos;
           at = p.out.find("cp: overwrite ", at + 1)) {
        ++count;
      }
      return count;
    };
    EXPECT_EQ(asked(), c.asked.empty() ? 0u : 1u) << p.out;
    EXPECT_EQ(p.out.find(question) != std::string::npos, !c.asked.empty());
    EXPECT_THAT(p.out, EndsWith(c.last));
    if (c.status != 0) {
      EXPECT_THAT(Entries(dir_ / "elsewhere"), ElementsAre(dir_ / "elsewhere/l1"));
      EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere/l1"));
    }
    for (const fs::path& made : {out, dir_ / "elsewhere", ReportDir()}) fs::remove_all(made);
  }
}

TEST_F(CpTest, HostileKeysStayInsideTheDestination) {
  fs::create_directories(dir_ / "out");
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "out/lnk");
  for (const char* key : {"bad/../x", "bad/a/../../x", "bad/lnk/f", "bad/ok.txt"}) {
    server_->PutObject("bkt", key, "evil");
  }
  Process p = Cp({"zib://bkt/bad/", "out", "-r", "-f"});
  EXPECT_EQ(p.status, 1) << p.err;
  EXPECT_FALSE(fs::exists(dir_ / "x"));
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
  EXPECT_EQ(ReadFile(dir_ / "out/ok.txt"), "evil");
  EXPECT_THAT(p.out, HasSubstr("FinishWithError: Total num: 4, size: 16. Error num: 3. OK num: 1"));
  std::vector<fs::path> reports = Entries(ReportDir());
  ASSERT_EQ(reports.size(), 1u);
  const std::string text = ReadFile(reports[0]);
  EXPECT_EQ(std::ranges::count(text, '\n'), 4) << text;
  EXPECT_THAT(text, HasSubstr("object key ../x leads out of the destination"));
  EXPECT_THAT(text, HasSubstr("leads through the symbolic link"));
}

// What holds a temporary name of the run's (a link to a file elsewhere, a
// file of the user's) is left as it is: each download writes a file of its
// own beside it.
TEST_F(CpTest, PlantedTemporaryNamesAreLeftAlone) {
  server_->PutObject("bkt", "t/small.txt", "small");
  server_->PutObject("bkt", "t/big.bin", std::string(300000, 'b'));
  server_->PutObject("bkt", "t/c.txt", "c");
  fs::create_directories(dir_ / "out");
  Write("elsewhere/a", "mine a");
  Write("elsewhere/b", "mine b");
  Write("out/c.txt.temp", "mine c");
  fs::create_symlink(dir_ / "elsewhere/a", dir_ / "out/small.txt.temp");
  fs::create_symlink(dir_ / "elsewhere/b", dir_ / "out/big.bin.temp");
  Process p = Cp(
      {"zib://bkt/t/", "out", "-r", "-f", "--bigfile-threshold", "100000", "--retry-times", "1"});
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_THAT(p.out, HasSubstr("OK num: 3"));
  EXPECT_EQ(ReadFile(dir_ / "elsewhere/a"), "mine a");
  EXPECT_EQ(ReadFile(dir_ / "elsewhere/b"), "mine b");
  EXPECT_EQ(ReadFile(dir_ / "out/c.txt.temp"), "mine c");
  EXPECT_TRUE(fs::is_symlink(dir_ / "out/small.txt.temp"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "out/big.bin.temp"));
  EXPECT_EQ(ReadFile(dir_ / "out/small.txt"), "small");
  EXPECT_EQ(ReadFile(dir_ / "out/big.bin"), std::string(300000, 'b'));
  EXPECT_EQ(ReadFile(dir_ / "out/c.txt"), "c");
  EXPECT_EQ(Entries(dir_ / "out").size(), 6u) << "nothing else";
}

TEST_F(CpTest, DownloadRangesAndParts) {
  std::string data;
  for (int i = 0; i < 100; ++i) data += static_cast<char>('0' + i % 10);
  server_->PutObject("bkt", "h", data);
  struct Case {
    std::string range;
    std::string bytes;
  };
  const Case cases[] = {{"10-", data.substr(10)}, {"100-", data}, {"20-29", data.substr(20, 10)},
                        {"-30", data.substr(70)}, {"-300", data}, {"5-2", data}};
  // Through the ranged download, which reads a range past the end as the whole object.
  for (const Case& c : cases) {
    Process p = Cp({"zib://bkt/h", "r.bin", "-f", "--range", c.range, "--bigfile-threshold", "1"});
    EXPECT_EQ(p.status, 0) << p.err.substr(0, 300);
    EXPECT_EQ(ReadFile(dir_ / "r.bin"), c.bytes) << c.range;
  }
  Process one = Cp({"zib://bkt/h", "one.bin", "-f", "--range", "20-29"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(ReadFile(dir_ / "one.bin"), data.substr(20, 10));

  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  server_->PutObject("bkt", "big", big);
  server_->Inject(fakes::zib::Fault::ErrorDocument(
      [](const fakes::zib::RecordedRequest& r) {
        return r.method == "GET" && !r.HeaderValue("Range").empty();
      },
      500, "InternalError", "once"));
  Process parts =
      Cp({"zib://bkt/big", "big.bin", "-f", "--bigfile-threshold", "100000", "--retry-times", "2"});
  EXPECT_EQ(parts.status, 0) << parts.err;
  EXPECT_THAT(parts.out, HasSubstr("\nretry count:1:mulitpart download file:big.\n"));
  EXPECT_EQ(ReadFile(dir_ / "big.bin"), big);
  EXPECT_FALSE(fs::exists(dir_ / "big.bin.temp"));
}

// A destination that is a FIFO is that object's error, in one request and
// in parts alike: the FIFO stays, nothing is made beside it, nothing waits.
TEST_F(CpTest, AFifoAsDestinationIsLeftAlone) {
  server_->PutObject("bkt", "x", std::string(300000, 'x'));
  ASSERT_EQ(::mkfifo((dir_ / "node").c_str(), 0600), 0);
  for (const char* threshold : {"1000000", "100000"}) {
    SCOPED_TRACE(threshold);
    server_->ClearRequests();
    Process p =
        Cp({"zib://bkt/x", "node", "-f", "--bigfile-threshold", threshold, "--retry-times", "1"});
    EXPECT_EQ(p.status, 1) << p.out;
    EXPECT_THAT(p.err, HasSubstr("zib: the destination node is a FIFO, not a regular file"));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / "node")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "node.temp")));
    EXPECT_EQ(Count("GET"), 0);
  }
}

// With CRC-64 off, a reply 10 bytes short of the object's size (from its
// header, or its listing) or of its range is that object's error, and the
// file stays as it was. A symbolic link, listed with its own size, still
// downloads its target's bytes.
TEST_F(CpTest, AShortReplyIsAnErrorWithoutCrc) {
  std::string object(5000, '\0');
  for (size_t i = 0; i < object.size(); ++i) object[i] = static_cast<char>('a' + i % 26);
  server_->PutObject("bkt", "d/o", object);
  zib::Bucket bucket = *zib::New(server_->endpoint(), "demo-id", "secret")->Bucket("bkt");
  ASSERT_TRUE(bucket.PutSymlink("d/link", "d/o"));
  const std::string etag = zib::HeaderGet(*bucket.GetObjectDetailedMeta("d/o"), "ETag");
  struct Case {
    std::vector<std::string> args;
    std::string range, body, file, error;
  } cases[] = {
      {{"zib://bkt/d/o", "out"},
       "",
       object.substr(0, 4990),
       "out",
       "zib: GetObjectToFile: the object came back with 4990 bytes instead of 5000"},
      {{"zib://bkt/d/o", "out", "--range", "0-999"},
       "bytes=0-999",
       object.substr(0, 990),
       "out",
       "zib: GetObjectToFile: the range bytes=0-999 came back with 990 bytes instead of 1000"},
      // Last: the tree stays for the look at the link below.
      {{"zib://bkt/d/", "tree", "-r"},
       "",
       object.substr(0, 4990),
       "tree/o",
       "zib: GetObjectToFile: the object came back with 4990 bytes instead of 5000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.range);
    fs::remove_all(dir_ / "tree");
    Write(c.file, "old");
    fakes::zib::Fault shorter;
    shorter.when = [&, isObject = fakes::zib::PathStartsWith("/bkt/d/o")](
                       const fakes::zib::RecordedRequest& r) {
      return r.method == "GET" && isObject(r) && r.HeaderValue("Range") == c.range;
    };
    shorter.status = c.range.empty() ? 200 : 206;
    shorter.body = c.body;
    shorter.headers = {{"ETag", etag}};
    shorter.times = -1;
    server_->Inject(shorter);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-f", "--disable-crc64", "--retry-times", "1"});
    Process p = Cp(args);
    server_->ClearFaults();
    EXPECT_EQ(p.status, 1) << p.err;
    EXPECT_THAT(
        p.out + p.err + (fs::exists(ReportDir()) ? ReadFile(Entries(ReportDir()).at(0)) : ""),
        HasSubstr(c.error));
    EXPECT_EQ(ReadFile(dir_ / c.file), "old");
    EXPECT_FALSE(fs::exists(dir_ / (c.file + ".temp")));
    fs::remove_all(ReportDir());
  }
  // The link was listed beside the object in the recursive run.
  EXPECT_TRUE(ReadFile(dir_ / "tree/link") == object);
}

TEST_F(CpTest, CopyBetweenBuckets) {
  server_->PutObject("bkt", "dir/a", "a");
  server_->PutObject("bkt", "dir/s/t", "t");
  server_->PutObject("bkt", "dir/sub/c", "c");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"zib://bkt/dir/a", "zib://bkt/dir/a"},
       "Error: \"zib://bkt/dir/a\" and \"zib://bkt/dir/a\" are the same, copy self will do "
       "nothing, set meta please use --meta options\n"},
      {{"zib://bkt/dir/", "zib://bkt/dir/sub/", "-r"},
       "Error: \"zib://bkt/dir/sub/\" include \"zib://bkt/dir/\", it's not allowed, recursivlly "
       "copy should be avoided\n"},
      {{"zib://bkt/dir/sub/", "zib://bkt/dir/", "-r"},
       "Error: \"zib://bkt/dir/sub/\" include \"zib://bkt/dir/\", it's not allowed, recover "
       "source object should be avoided\n"},
      {{"zib://bkt/dir/", "zib://b2"},
       "Error: cp: dir/ is a directory (not copied), please use --recursive option\n"},
  };
  for (const Case& c : cases) {
    Process failed = Cp(c.args);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, c.err);
  }

  server_->ClearRequests();
  Process p = Cp({"zib://bkt/dir/", "zib://bk2/x", "-r", "-f"});
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_THAT(server_->Keys("bk2"), ElementsAre("x/a", "x/s/t", "x/sub/c"));
  int copies = 0;
  for (const auto& r : server_->requests()) {
    if (r.method != "PUT") continue;
    ++copies;
    EXPECT_EQ(r.HeaderValue("X-Zib-Metadata-Directive"), "REPLACE") << r.path;
  }
  EXPECT_EQ(copies, 3);

  server_->PutObject("bkt", "big", std::string(300000, 'q'));
  server_->ClearRequests();
  Process parts = Cp({"zib://bkt/big", "zib://bk2/big", "-f", "--bigfile-threshold", "100000"});
  EXPECT_EQ(parts.status, 0) << parts.err;
  EXPECT_TRUE(server_->Object("bk2", "big") == std::string(300000, 'q'));
  int partCopies = 0;
  for (const auto& r : server_->requests()) {
    if (r.Param("partNumber") && !r.HeaderValue("X-Zib-Copy-Source").empty()) ++partCopies;
  }
  EXPECT_GT(partCopies, 1);
}

// Without --recursive a download or a copy names one object: not none, not a folder.
TEST_F(CpTest, ASingleTransferNeedsAnObjectName) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"zib://bkt", "out"},
       "Error: copy object invalid url: zib://bkt, object empty. If you mean batch copy objects, "
       "please use --recursive option\n"},
      {{"zib://bkt", "zib://b2"},
       "Error: copy object invalid url: zib://bkt, object empty. If you mean batch copy objects, "
       "please use --recursive option\n"},
      {{"zib://bkt/dir/", "out"},
       "Error: dir/ is a directory (not support copied) object, please use --recursive option\n"},
      {{"zib://bkt/dir/", "zib://b2"},
       "Error: cp: dir/ is a directory (not copied), please use --recursive option\n"},
  };
  for (const auto& [args, err] : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    Process failed = Cp(args);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, err);
  }
}

// "." and every spelling of a folder that stays where it is download into the
// folder itself, as its absolute form does; a key that climbs out stays refused.
TEST_F(CpTest, TheCurrentFolderAsDestination) {
  server_->PutObject("bkt", "obj", "one");
  server_->PutObject("bkt", "p/a", "a");
  server_->PutObject("bkt", "p/s/b", "b");
  server_->PutObject("bkt", "q/../out", "climbs");
  cwd_ = dir_ / "work";
  fs::create_directories(cwd_ / "sub");
  const std::string here = "../work/";
  for (const std::string& dest :
       std::vector<std::string>{".", "./", ".//", "./sub/../", "sub/..", "sub/../", here,
                                here + "sub/..", cwd_.string()}) {
    SCOPED_TRACE(dest);
    Process single = Cp({"zib://bkt/obj", dest, "-f"});
    EXPECT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(ReadFile(cwd_ / "obj"), "one");
    Process tree = Cp({"zib://bkt/p/", dest, "-r", "-f"});
    EXPECT_EQ(tree.status, 0) << tree.err;
    EXPECT_EQ(ReadFile(cwd_ / "a"), "a");
    EXPECT_EQ(ReadFile(cwd_ / "s/b"), "b");
    Process out = Cp({"zib://bkt/q/", dest, "-r", "-f"});
    EXPECT_EQ(out.status, 1);
    EXPECT_FALSE(fs::exists(dir_ / "out"));
    EXPECT_THAT(ReadFile(Entries(cwd_ / "zibutil_output").at(0)),
                HasSubstr("object key ../out leads out of the destination"));
    for (const char* made : {"obj", "a", "s", "zibutil_output"}) fs::remove_all(cwd_ / made);
    EXPECT_THAT(Entries(cwd_), ElementsAre(cwd_ / "sub"));
    EXPECT_TRUE(fs::is_empty(cwd_ / "sub"));
  }
}

// A destination that climbs itself ("..", "../..") holds what lies below it
// and nothing else: a key that climbs one step more is still refused.
TEST_F(CpTest, AClimbingDestinationKeepsItsKeysBelowIt) {
  server_->PutObject("bkt", "q/in", "in");
  server_->PutObject("bkt", "q/../out", "climbs");
  cwd_ = dir_ / "a/b/work";
  fs::create_directories(cwd_);
  for (const std::string dest : {"..", "../", "./..", "../..", "../../", "../b/.."}) {
    SCOPED_TRACE(dest);
    const fs::path root = (cwd_ / dest / "in").lexically_normal().parent_path();
    Process p = Cp({"zib://bkt/q/", dest, "-r", "-f"});
    EXPECT_EQ(p.status, 1) << p.err;
    EXPECT_EQ(ReadFile(root / "in"), "in");
    EXPECT_FALSE(fs::exists(root.parent_path() / "out"));
    EXPECT_THAT(ReadFile(Entries(cwd_ / "zibutil_output").at(0)),
                HasSubstr("object key ../out leads out of the destination"));
    fs::remove_all(cwd_ / "zibutil_output");
    fs::remove(root / "in");
  }
}

// The keys "." and ".." are objects like any other: each request names the
// object, never the bucket or the service, and a signed URL, which any client
// would resolve, is refused.
TEST_F(CpTest, DotKeysAreSentAsTheyStand) {
  Write("f", "content");
  for (const std::string key : {".", "..", "a/./b", "a/../b", "./x", "x/.."}) {
    SCOPED_TRACE(key);
    server_->ClearRequests();
    Process up = Cp({"f", "zib://bkt/" + key, "-f"});
    EXPECT_EQ(up.status, 0) << up.err;
    EXPECT_EQ(server_->Object("bkt", key), "content");
    Process down = Cp({"zib://bkt/" + key, "got", "-f"});
    EXPECT_EQ(down.status, 0) << down.err;
    EXPECT_EQ(ReadFile(dir_ / "got"), "content");
    Process rm = Zibutil({"rm", "zib://bkt/" + key, "-f"});
    EXPECT_EQ(rm.status, 0) << rm.err;
    EXPECT_FALSE(server_->Object("bkt", key));
    for (const auto& r : server_->requests()) {
      EXPECT_EQ(r.rejected, "") << r.method << " " << r.path;
      EXPECT_NE(r.path, "/bkt/") << r.method;
      EXPECT_NE(r.path, "/") << r.method;
    }
    Process sign = Zibutil({"sign", "zib://bkt/" + key});
    if (key == "." || key == "..") {
      EXPECT_EQ(sign.status, 1);
      EXPECT_EQ(sign.out, "");
      EXPECT_THAT(sign.err, HasSubstr("invalid object name \"" + key +
                                      "\": a signed URL of it would address the bucket"));
    } else {
      EXPECT_EQ(sign.status, 0) << sign.err;
      // Its "/" are escaped: no step of the path is "." or "..".
      std::string escaped;
      for (char ch : key) escaped += ch == '/' ? std::string("%2F") : std::string(1, ch);
      EXPECT_THAT(sign.out, HasSubstr("/bkt/" + escaped + "?"));
    }
  }
  EXPECT_TRUE(server_->Keys("bkt").empty());
}

// An entry of a tree that is not a file or a folder is never opened: a FIFO
// without a writer would block the run for ever. It fails; the rest goes up.
TEST_F(CpTest, AFIFOOrSocketInATreeIsAFailedEntry) {
  Write("src/a.txt", "a");
  Write("src/z.txt", "z");
  ASSERT_EQ(mkfifo((dir_ / "src/fifo").c_str(), 0644), 0);
  fs::create_symlink("fifo", dir_ / "src/link");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
  const std::string socketPath = (dir_ / "src/sock").string();
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  Process p = Cp({"src", "zib://bkt/t/", "-r", "-f"});
  close(sock);
  EXPECT_EQ(p.status, 1) << p.err;
  EXPECT_THAT(server_->Keys("bkt"), ElementsAre("t/a.txt", "t/z.txt"));
  EXPECT_THAT(p.out, HasSubstr("Error num: 3. OK num: 2(upload 2 files)"));
  const std::string report = ReadFile(Entries(ReportDir()).at(0));
  EXPECT_THAT(report, HasSubstr("src/fifo is a FIFO, not a file or folder to upload"));
  EXPECT_THAT(report, HasSubstr("src/link is a FIFO, not a file or folder to upload"));
  EXPECT_THAT(report, HasSubstr("src/sock is a socket, not a file or folder to upload"));
}

// What the run writes itself, its report and its snapshot store, stays out of
// the tree it uploads, as its checkpoint folder does.
TEST_F(CpTest, TheRunsOwnOutputsStayOutOfTheTree) {
  Write("a.txt", "a");
  Write("mine/keep.txt", "keep");
  struct Case {
    std::vector<std::string> options;
  } cases[] = {
      {{}},
      {{"--snapshot-path", "./snap"}},
      {{"--snapshot-path", "snap", "--output-dir", "reports", "--checkpoint-dir", "cp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    // A failing object makes the run write its report while the walk goes on.
    server_->Inject(fakes::zib::Fault::ErrorDocument(fakes::zib::PathStartsWith("/bkt/x/a.txt"),
                                                     500, "InternalError", "broken"));
    std::vector<std::string> args = {".", "zib://bkt/x/", "-r", "-f", "--retry-times", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Process p = Cp(args);
    server_->ClearFaults();
    EXPECT_EQ(p.status, 1) << p.err;
    EXPECT_THAT(server_->Keys("bkt"), ElementsAre("x/mine/", "x/mine/keep.txt"));
    EXPECT_THAT(p.out, HasSubstr("Error num: 1. OK num: 2"));
    for (const char* made : {"zibutil_output", "reports", "snap", "cp"}) {
      fs::remove_all(dir_ / made);
    }
    for (const std::string& key : server_->Keys("bkt")) {
      zib::Bucket bucket = *zib::New(server_->endpoint(), "demo-id", "secret")->Bucket("bkt");
      ASSERT_TRUE(bucket.DeleteObject(key));
    }
  }
}

// A thread the system refuses (here: every thread's stack is 16 TiB) is an
// error of the run like any other, with the run's folders taken back, not an
// uncaught exception that aborts the process; so in the batch commands too.
TEST_F(CpTest, AThreadTheSystemRefusesIsAnErrorOfTheRun) {
  Write("src/a.txt", "a");
  server_->PutObject("bkt", "p/a", "a");
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{"cp", "src", "zib://bkt", "-r", "-f", "-j", "100"}},
      {{"cp", "zib://bkt/none/", "out/", "-r", "-f", "-j", "100"}},
      {{"set-acl", "zib://bkt/p", "private", "-r", "-f", "-j", "100"}},
      {{"rm", "zib://bkt/p", "-r", "-f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args = {"-c", "ulimit -s 17179869184 || exit 77; exec \"$0\" \"$@\"",
                                     BinaryPath(ZIBUTIL_PATH)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-e", server_->endpoint(), "-i", "demo-id", "-k", "secret"});
    Process p = RunProgram("/bin/bash", args, {{"HOME", dir_.string()}}, {.cwd = dir_.string()});
    if (p.status == 77) GTEST_SKIP() << "the stack limit cannot be raised here";
    EXPECT_EQ(p.status, 1) << p.err;
    EXPECT_EQ(p.err, "Error: cannot start a thread: resource temporarily unavailable\n");
    EXPECT_FALSE(fs::exists(dir_ / ".zibutil_checkpoint"));
    EXPECT_FALSE(fs::exists(dir_ / "out"));
    EXPECT_FALSE(fs::exists(ReportDir()));
  }
}

// The checkpoint folder a run made goes on every way out once nothing is left
// in it to resume; with a checkpoint in it, it stays for the next run.
TEST_F(CpTest, TheCheckpointFolderStaysOnlyWithSomethingToResume) {
  Write("a.txt", "a");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"a.txt", "zib://B_ad"},
       "Error: bucket name B_ad can only include lowercase letters, numbers, and -\n"},
      {{"zib://bkt/none", "out/"}, "StatusCode=404"},
      {{"zib://bkt/none/", "out/deeper/", "-r"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Process p = Cp(c.args);
    EXPECT_EQ(p.status, c.err.empty() ? 0 : 1) << p.err;
    EXPECT_THAT(p.err, HasSubstr(c.err));
    EXPECT_FALSE(fs::exists(dir_ / ".zibutil_checkpoint"));
    // A destination folder the run made for nothing goes too when the run failed.
    EXPECT_EQ(fs::exists(dir_ / "out"), c.err.empty());
    fs::remove_all(dir_ / "out");
  }

  // The second of three parts fails: the checkpoint of the first stays.
  std::string big(300 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 % 251);
  const std::vector<std::string> parts = InThreePartsTheSecondFailingOnce(big);
  Process failed = Cp(parts);
  EXPECT_EQ(failed.status, 1) << failed.err;
  ASSERT_EQ(Entries(dir_ / ".zibutil_checkpoint").size(), 1u);

  // Meanwhile the upload was aborted at the service: the run starts the file afresh, once.
  zib::Bucket bucket = *zib::New(server_->endpoint(), "demo-id", "secret")->Bucket("bkt");
  auto open = bucket.ListMultipartUploads();
  ASSERT_TRUE(open) << open.error().message();
  ASSERT_EQ(open->Uploads.size(), 1u);
  ASSERT_TRUE(bucket.AbortMultipartUpload({"bkt", "big", open->Uploads[0].UploadID}));
  server_->ClearRequests();
  Process resumed = Cp(parts);
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(server_->Object("bkt", "big") == big);
  // The checkpoint resumed, the folder goes too, though this run did not make it.
  EXPECT_FALSE(fs::exists(dir_ / ".zibutil_checkpoint"));
  int refused = 0;
  for (const auto& r : server_->requests()) refused += r.status == 404 ? 1 : 0;
  EXPECT_EQ(refused, 1) << "the part of the aborted upload, then a new upload";
}

// After a successful run the checkpoint folder goes when it is empty,
// whoever made it. Whatever another transfer or the user left in it stays,
// with the folder, checkpoints or not; so does a link, with the folder it
// leads to.
TEST_F(CpTest, ASuccessfulRunTakesAwayOnlyAnEmptyCheckpointFolder) {
  Write("a.txt", "a");
  const fs::path cp = dir_ / ".zibutil_checkpoint";
  const std::string two = "0cc175b9c0f1b6a831c399e269772661-92eb5ffee6ae2fec3ad71c777531578f.cp";
  const std::string three =
      "0cc175b9c0f1b6a831c399e269772661-92eb5ffee6ae2fec3ad71c777531578f-"
      "9e3669d19b675bd57058fd4664205d2a.cp";
  const std::string temporary = two + ".Ab12Cd";
  const std::vector<std::string> inParts = {"--bigfile-threshold", "1"};
  const auto folderWith = [&](std::vector<std::string> names) {
    return [&, names] {
      fs::create_directories(cp);
      for (const std::string& name : names) Write(".zibutil_checkpoint/" + name, "{}");
    };
  };
  using Names = std::vector<std::string>;
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<std::string> options;
    std::optional<Names> left;  // what stays in the folder
  } cases[] = {
      {"an empty folder, one request", folderWith({}), {}, std::nullopt},
      {"an empty folder, in parts", folderWith({}), inParts, std::nullopt},
      {"checkpoints of other transfers", folderWith({two, three, temporary}), inParts,
       Names{three, two, temporary}},
      {"a file of the user named as a checkpoint, the folder given",
       folderWith({two}),
       {"--checkpoint-dir", ".zibutil_checkpoint/"},
       Names{two}},
      {"a file of the user", folderWith({two, "keep.txt"}), {}, Names{two, "keep.txt"}},
      {"a folder named as a checkpoint", [&] { fs::create_directories(cp / two); }, {}, Names{two}},
      {"a link named as a checkpoint",
       [&] {
         fs::create_directories(cp);
         fs::create_symlink("../a.txt", cp / two);
       },
       {},
       Names{two}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    Process p = Cp(Plus({"a.txt", "zib://bkt/a.txt", "-f"}, c.options));
    EXPECT_EQ(p.status, 0) << p.err;
    std::optional<Names> left;
    if (fs::exists(fs::symlink_status(cp))) {
      left.emplace();
      for (const fs::path& entry : Entries(cp)) left->push_back(entry.filename().string());
      std::ranges::sort(*left);
    }
    EXPECT_EQ(left, c.left);
    fs::remove_all(cp);
  }
  EXPECT_EQ(ReadFile(dir_ / "a.txt"), "a");

  // The link's folder is another's: neither it nor what it holds goes.
  Write("elsewhere/" + two, "{}");
  fs::create_directory_symlink("elsewhere", cp);
  Process linked = Cp({"a.txt", "zib://bkt/a.txt", "-f", "--bigfile-threshold", "1"});
  EXPECT_EQ(linked.status, 0) << linked.err;
  EXPECT_TRUE(fs::is_symlink(cp));
  EXPECT_THAT(Entries(dir_ / "elsewhere"), ElementsAre(dir_ / "elsewhere" / two));
  // Nor when it is empty.
  fs::remove(dir_ / "elsewhere" / two);
  Process empty =
      Cp({"a.txt", "zib://bkt/a.txt", "-f", "--checkpoint-dir", ".zibutil_checkpoint/"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_TRUE(fs::is_symlink(cp));
  EXPECT_TRUE(fs::is_directory(dir_ / "elsewhere"));
}

// An interrupt at the overwrite question ends the run by its signal, and the
// checkpoint folder and the empty report that the run made for nothing go
// with it, the folders of both innermost first; folders that were there
// before stay.
TEST_F(CpTest, AnInterruptAtTheQuestionLeavesNoFolderOfItsOwn) {
  Write("a.txt", "new");
  Write("tree/a.txt", "new");
  server_->PutObject("bkt", "a.txt", "old");
  struct Case {
    int signal;
    bool foldersBefore;
    std::vector<std::string> args;
    fs::path cp = "cp";
    fs::path output = "zibutil_output";
  } cases[] = {
      {SIGINT, false, {"a.txt", "zib://bkt/a.txt", "--checkpoint-dir", "cp/deeper"}},
      {SIGTERM, false, {"a.txt", "zib://bkt/a.txt", "--checkpoint-dir", "cp/deeper"}},
      {SIGHUP, false, {"a.txt", "zib://bkt/a.txt", "--checkpoint-dir", "cp/deeper"}},
      {SIGINT, true, {"a.txt", "zib://bkt/a.txt", "--checkpoint-dir", "cp"}},
      // A recursive run writes its report into the output folder.
      {SIGINT, false, {"tree", "zib://bkt", "-r", "--checkpoint-dir", "cp/deeper"}},
      {SIGINT,
       true,
       {"tree", "zib://bkt", "-r", "--checkpoint-dir", "cp", "--output-dir", "out"},
       "cp",
       "out"},
      // The report's folder is made first, the checkpoint folder inside it next.
      {SIGINT,
       false,
       {"tree", "zib://bkt", "-r", "--output-dir", "out", "--checkpoint-dir", "out/cp"},
       "out/cp",
       "out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + " " + c.args[0] + " " + c.args.back());
    const fs::path cp = dir_ / c.cp;
    const fs::path output = dir_ / c.output;
    if (c.foldersBefore) {
      fs::create_directories(cp);
      fs::create_directories(output);
    }
    RunningProgram p = StartCp(c.args);
    ASSERT_GT(p.pid, 0);
    const bool asked = WaitUntil([&] {
      return p.OutputSoFar().find("cp: overwrite \"zib://bkt/a.txt\"(y or N)? ") !=
             std::string::npos;
    });
    EXPECT_TRUE(asked) << p.OutputSoFar();
    kill(p.pid, c.signal);
    const int status = EndProgram(p);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    EXPECT_EQ(fs::exists(cp), c.foldersBefore);
    EXPECT_EQ(fs::exists(output), c.foldersBefore);
    if (c.foldersBefore) {
      EXPECT_TRUE(fs::is_empty(cp));
      EXPECT_TRUE(fs::is_empty(output));
    }
    EXPECT_EQ(server_->Object("bkt", "a.txt"), "old");
    fs::remove_all(cp);
    fs::remove_all(output);
  }
}

// A download stopped by a signal takes back what its failure would: every
// folder it made (the destination, those of the objects' keys, a single
// file's parents), deepest first while empty, and the temporary file of a
// download in one request. A download in parts keeps its temporary file
// with its checkpoint, to resume. Each signal comes when the store holds
// the run's request, and what the run made is there.
TEST_F(CpTest, AnInterruptTakesBackWhatAFailureWould) {
  server_->PutObject("bkt", "p/a.txt", "a");
  server_->PutObject("bkt", "small.bin", std::string(64 * 1024, 's'));
  server_->PutObject("bkt", "big.bin", std::string(3 * 102400, 'b'));
  for (const char* key : {"nest/k1.txt", "nest/other/k4.txt", "nest/x/y/z.txt"}) {
    server_->PutObject("bkt", key, std::string(4096, 'n'));
  }
  using fakes::zib::RecordedRequest;
  const auto listing = [](const RecordedRequest& r) {
    return r.method == "GET" && r.Param("prefix").has_value();
  };
  const auto small = [](const RecordedRequest& r) {
    return r.method == "GET" && r.path == "/bkt/small.bin";
  };
  const auto nested = [underNest =
                           fakes::zib::PathStartsWith("/bkt/nest/")](const RecordedRequest& r) {
    return r.method == "GET" && underNest(r) && !r.Param("prefix");
  };
  const auto secondPart = [](const RecordedRequest& r) {
    return r.method == "GET" && r.HeaderValue("Range").starts_with("bytes=102400-");
  };
  const fs::path cp = dir_ / ".zibutil_checkpoint";
  const auto hasCheckpoint = [&] {
    std::error_code ec;
    return fs::is_directory(cp, ec) && !fs::is_empty(cp, ec);
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<bool(const RecordedRequest&)> held;
    std::int64_t afterBytes;
    int stalled;                  // requests held once the run made what it makes
    std::vector<fs::path> made;   // there before the signal
    std::function<bool()> ready;  // besides what was made
    int signal;
    std::vector<fs::path> gone;
    std::vector<fs::path> stays;
  } cases[] = {
      {"the listing of a tree into folders it made",
       {"zib://bkt/p/", "newdl/a/", "-r"},
       listing,
       -1,
       1,
       {"newdl/a", ".zibutil_checkpoint", "zibutil_output"},
       nullptr,
       SIGINT,
       {"newdl", ".zibutil_checkpoint", "zibutil_output"},
       {}},
      {"the same, terminated",
       {"zib://bkt/p/", "newdl/a/", "-r"},
       listing,
       -1,
       1,
       {"newdl/a"},
       nullptr,
       SIGTERM,
       {"newdl"},
       {}},
      {"the objects of nested keys, in folders made for them",
       {"zib://bkt/nest/", "newdl/a/", "-r"},
       nested,
       100,
       3,
       {"newdl/a/k1.txt.temp", "newdl/a/other/k4.txt.temp", "newdl/a/x/y/z.txt.temp"},
       nullptr,
       SIGINT,
       {"newdl", ".zibutil_checkpoint", "zibutil_output"},
       {}},
      {"the body of a download in one request",
       {"zib://bkt/small.bin", "got.bin"},
       small,
       1000,
       1,
       {"got.bin.temp", ".zibutil_checkpoint"},
       nullptr,
       SIGINT,
       {"got.bin.temp", "got.bin", ".zibutil_checkpoint"},
       {}},
      {"the same into a folder it made",
       {"zib://bkt/small.bin", "newdl/"},
       small,
       1000,
       1,
       {"newdl/small.bin.temp"},
       nullptr,
       SIGHUP,
       {"newdl"},
       {}},
      {"the same into the parents it made for a file",
       {"zib://bkt/small.bin", "p/q/got.bin"},
       small,
       1000,
       1,
       {"p/q/got.bin.temp"},
       nullptr,
       SIGTERM,
       {"p"},
       {}},
      {"the second part of a download in parts",
       {"zib://bkt/big.bin", "big.out", "--bigfile-threshold", "1", "--part-size", "102400",
        "--parallel", "1"},
       secondPart,
       0,
       1,
       {"big.out.temp"},
       hasCheckpoint,
       SIGINT,
       {"big.out"},
       {"big.out.temp", ".zibutil_checkpoint"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::zib::Fault held;
    held.when = c.held;
    held.kind = fakes::zib::Fault::Kind::kStall;
    held.after_bytes = c.afterBytes;
    held.times = -1;
    server_->Inject(held);
    RunningProgram p = StartCp(c.args);
    ASSERT_GT(p.pid, 0);
    EXPECT_TRUE(WaitUntil([&] {
      return server_->Stalled() >= c.stalled &&
             std::ranges::all_of(c.made,
                                 [&](const fs::path& name) { return fs::exists(dir_ / name); }) &&
             (!c.ready || c.ready());
    })) << p.OutputSoFar();
    for (const fs::path& name : c.made) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
    kill(p.pid, c.signal);
    const int status = EndProgram(p);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    for (const fs::path& name : c.gone) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
    for (const fs::path& name : c.stays) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
    server_->ClearFaults();
    server_->Release();
    for (const fs::path& name : c.stays) fs::remove_all(dir_ / name);
  }
}

// A failed download takes back every folder it made, as an interrupt does:
// the destination's, those of the objects' keys and a single file's
// parents, each while empty; a folder that was there stays, and a
// successful run keeps them all.
TEST_F(CpTest, AFailedDownloadTakesBackTheFoldersItMade) {
  for (const char* key : {"nest/k1.txt", "nest/other/k4.txt", "nest/x/y/z.txt", "one/x.bin"}) {
    server_->PutObject("bkt", key, std::string(4096, 'n'));
  }
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int failing;  // the status every object's GET gets; 0: none fails
    std::vector<fs::path> gone;
    std::vector<fs::path> stays;
  } cases[] = {
      {"a tree into folders it made", {"zib://bkt/nest/", "newdl/a/", "-r"}, 400, {"newdl"}, {}},
      {"a tree into a folder that was there",
       {"zib://bkt/nest/", "have/", "-r"},
       400,
       {"have/other", "have/x"},
       {"have"}},
      {"a file into parents it made", {"zib://bkt/one/x.bin", "p/q/got.bin"}, 500, {"p"}, {}},
      {"a tree that succeeds",
       {"zib://bkt/nest/", "newdl/a/", "-r"},
       0,
       {},
       {"newdl/a/k1.txt", "newdl/a/other/k4.txt", "newdl/a/x/y/z.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(dir_ / "have");
    if (c.failing != 0) {
      fakes::zib::Fault fails = fakes::zib::Fault::ErrorDocument(
          [](const fakes::zib::RecordedRequest& r) {
            return r.method == "GET" && !r.Param("prefix");
          },
          c.failing, "Refused", "no");
      fails.times = -1;
      server_->Inject(fails);
    }
    Process p = Cp(Plus(c.args, {"--retry-times", "1"}));
    EXPECT_EQ(p.status == 0, c.failing == 0) << p.status << " " << p.out;
    for (const fs::path& name : c.gone) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
    for (const fs::path& name : c.stays) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
    server_->ClearFaults();
    for (const char* made : {"newdl", "have", "p", "zibutil_output"}) fs::remove_all(dir_ / made);
  }
}

// A success in one request of the same source and destination takes away
// the checkpoint that a run in parts left, and the copies of it a kill left;
// another transfer's checkpoint stays. The download's temporary file that
// the checkpoint named goes with it.
TEST_F(CpTest, ASuccessInOneRequestTakesAwayTheCheckpointOfParts) {
  const std::string big(1536 * 1024, 'g');
  Write("src.bin", big);
  server_->PutObject("bkt", "big.bin", big);
  const fs::path cpDir = dir_ / ".zibutil_checkpoint";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<bool(const fakes::zib::RecordedRequest&)> thirdPart;
    std::function<bool()> done;
  } cases[] = {
      {"an upload",
       {"src.bin", "zib://bkt/k9/obj.bin"},
       fakes::zib::PartNumberIs(3),
       [&] { return server_->Object("bkt", "k9/obj.bin") == big; }},
      {"a download",
       {"zib://bkt/big.bin", "got.bin"},
       [](const fakes::zib::RecordedRequest& r) {
         return r.HeaderValue("Range").starts_with("bytes=524288-");
       },
       [&] { return ReadFile(dir_ / "got.bin") == big && !fs::exists(dir_ / "got.bin.temp"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->Inject(fakes::zib::Fault::ErrorDocument(c.thirdPart, 500, "InternalError", "lost"));
    Process inParts = Cp(Plus(c.args, {"-f", "--bigfile-threshold", "1048576", "--part-size",
                                       "262144", "--parallel", "1", "--retry-times", "1"}));
    ASSERT_NE(inParts.status, 0) << inParts.out;
    std::vector<fs::path> left = Entries(cpDir);
    ASSERT_EQ(left.size(), 1u);
    // What a kill during a write leaves, and another transfer's.
    Write(".zibutil_checkpoint/" + left[0].filename().string() + ".Ab12Cd", "{}");
    Write(".zibutil_checkpoint/0123-4567.cp", "{}");
    Process oneRequest = Cp(Plus(c.args, {"-f"}));
    EXPECT_EQ(oneRequest.status, 0) << oneRequest.err;
    EXPECT_TRUE(c.done());
    EXPECT_THAT(Entries(cpDir), ElementsAre(cpDir / "0123-4567.cp"));
    fs::remove_all(cpDir);
  }
}

// A run that writes into a pipe whose reader has gone ends by SIGPIPE, as
// "zibutil cp ... | true" does, and takes back what an interrupt would: its
// empty report and the folders it made.
TEST_F(CpTest, AClosedPipeEndsTheRunAsAnInterruptDoes) {
  Write("tree/a.txt", "a");
  Write("tree/b/c.txt", "c");
  Process p =
      RunProgram(BinaryPath(ZIBUTIL_PATH), WithServer({"cp", "-r", "tree", "zib://bkt/p/", "-f"}),
                 Environment(), {.cwd = WorkDir(), .out = Output::kPipeWithoutReader});
  EXPECT_EQ(p.signal, SIGPIPE) << p.status << " " << p.err;
  EXPECT_FALSE(fs::exists(ReportDir()));
  EXPECT_FALSE(fs::exists(dir_ / ".zibutil_checkpoint"));
}

// Two runs in one folder that both succeed, the second started while the
// first holds its report in the default output folder that it made, and
// ended after it: the last to end takes the empty folder away. A folder
// named with --output-dir goes only with the run that made it.
TEST_F(CpTest, OverlappingSuccessfulRunsLeaveNoEmptyDefaultOutputFolder) {
  Write("tx/a.txt", "x");
  Write("ty/a.txt", "y");
  server_->PutObject("bkt", "Y/a.txt", "y");
  const std::vector<std::string> upload = {"cp", "ty", "zib://bkt/Y/", "-r", "-f", "-j", "1"};
  const std::vector<std::string> setAcl = {"set-acl", "zib://bkt/Y/", "private", "-r",
                                           "-f",      "-j",           "1"};
  struct Case {
    std::vector<std::string> second;
    std::vector<std::string> options;
    fs::path output;
    bool stays;
  } cases[] = {
      {upload, {}, "zibutil_output", false},
      {upload, {"--output-dir", "out"}, "out", true},
      {setAcl, {}, "zibutil_output", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second[0] + " " + c.output.string());
    // Each run's one upload waits for the test's go-ahead.
    struct Hold {
      std::atomic<bool> held{false};
      std::atomic<bool> go{false};
    };
    const auto holds = std::make_shared<std::array<Hold, 2>>();
    for (int run = 0; run < 2; ++run) {
      fakes::zib::Fault hold;
      hold.when = fakes::zib::PathStartsWith(run == 0 ? "/bkt/X/" : "/bkt/Y/");
      hold.kind = fakes::zib::Fault::Kind::kCall;
      hold.call = [holds, run](const fakes::zib::RecordedRequest&) {
        (*holds)[run].held = true;
        WaitUntil([&] { return (*holds)[run].go.load(); });
      };
      server_->Inject(hold);
    }
    std::array<Hold, 2>& held = *holds;
    RunningProgram first = StartCp(Plus({"tx", "zib://bkt/X/", "-r", "-f", "-j", "1"}, c.options));
    ASSERT_TRUE(WaitUntil([&] { return held[0].held.load(); })) << first.OutputSoFar();
    RunningProgram second = StartZibutil(Plus(c.second, c.options));
    ASSERT_TRUE(WaitUntil([&] { return held[1].held.load(); })) << second.OutputSoFar();
    EXPECT_EQ(Entries(dir_ / c.output).size(), 2u);
    held[0].go = true;
    int status = EndProgram(first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The second's report is still inside.
    EXPECT_EQ(Entries(dir_ / c.output).size(), 1u);
    held[1].go = true;
    status = EndProgram(second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(fs::exists(dir_ / c.output), c.stays);
    EXPECT_EQ(server_->Object("bkt", "Y/a.txt"), "y");
    fs::remove_all(dir_ / c.output);
  }
}

// A copy of a checkpoint that a killed run left beside it, half written,
// goes with the next success of that transfer, and so the folder can go
// too. A copy that a live writer holds stays, and so does everything of
// another transfer and every other name.
TEST_F(CpTest, ACopyOfACheckpointThatAKillLeftGoesWithTheNextSuccess) {
  std::string big(3 * 102400, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 11 % 251);
  const std::vector<std::string> parts = InThreePartsTheSecondFailingOnce(big);
  ASSERT_EQ(Cp(parts).status, 1);
  const fs::path cp = dir_ / ".zibutil_checkpoint";
  ASSERT_EQ(Entries(cp).size(), 1u);
  const std::string own = Entries(cp).front().filename().string();
  const std::string other = "0cc175b9c0f1b6a831c399e269772661-92eb5ffee6ae2fec3ad71c777531578f.cp";
  for (const std::string& name :
       {own + ".Ab12Cd", own + ".Cd34Ef", own + ".Ab12C", other, other + ".Ef56Gh"}) {
    Write(".zibutil_checkpoint/" + name, "{\"Magic\":\"");
  }
  const int writer = open((cp / (own + ".Cd34Ef")).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(writer, LOCK_EX), 0);
  const auto left = [&] {
    std::vector<std::string> names;
    for (const fs::path& entry : Entries(cp)) names.push_back(entry.filename().string());
    std::ranges::sort(names);
    return names;
  };

  Process resumed = Cp(parts);
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_THAT(left(), ElementsAre(other, other + ".Ef56Gh", own + ".Ab12C", own + ".Cd34Ef"));
  // The writer has gone: its copy goes with the transfer's next success.
  close(writer);
  Process again = Cp(parts);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(left(), ElementsAre(other, other + ".Ef56Gh", own + ".Ab12C"));
  EXPECT_TRUE(server_->Object("bkt", "big") == big);
}

// Two runs in one folder: one in the middle of a multipart upload, which the
// server holds up, while the other succeeds. The folder goes only while it is
// empty, and the next checkpoint write makes it again; a Ctrl-C then leaves
// the checkpoint, and the run started again sends only the missing parts.
TEST_F(CpTest, ARunBesideAnotherKeepsItsCheckpointToResume) {
  std::string big(5 * 102400, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 253);
  Write("big.bin", big);
  Write("small.txt", "s");
  const fs::path cp = dir_ / ".zibutil_checkpoint";
  const std::vector<std::string> inParts = {
      "big.bin", "zib://bkt/big", "-f", "--bigfile-threshold", "1", "--part-size",
      "102400",  "--parallel",    "1"};
  // The first part is held before its reply, the third before its body.
  for (const auto& [part, after] : {std::pair{1, -1}, std::pair{3, 0}}) {
    fakes::zib::Fault held;
    held.when = fakes::zib::PartNumberIs(part);
    held.kind = fakes::zib::Fault::Kind::kStall;
    held.after_bytes = after;
    server_->Inject(held);
  }
  const auto partsSent = [this] {
    std::vector<std::string> parts;
    for (const auto& r : server_->requests()) {
      if (r.method == "PUT" && r.status == 200 && r.Param("partNumber")) {
        parts.push_back(*r.Param("partNumber"));
      }
    }
    return parts;
  };
  const auto succeedBeside = [&] {
    Process other = Cp({"small.txt", "zib://bkt/small", "-f"});
    EXPECT_EQ(other.status, 0) << other.err;
  };

  RunningProgram slow = StartCp(inParts);
  ASSERT_TRUE(WaitUntil([&] { return server_->Stalled() == 1; })) << slow.OutputSoFar();
  // No checkpoint yet: the folder is empty, and the other run takes it away.
  EXPECT_TRUE(fs::is_empty(cp));
  succeedBeside();
  EXPECT_FALSE(fs::exists(cp));
  server_->Release();
  ASSERT_TRUE(WaitUntil([&] { return partsSent().size() == 2 && server_->Stalled() == 1; }))
      << slow.OutputSoFar();
  // The run writes a part's checkpoint while the next part goes up.
  const auto partsDone = [&] {
    std::error_code ec;
    if (!fs::is_directory(cp, ec)) return std::size_t{0};
    std::vector<fs::path> names = Entries(cp);
    if (names.size() != 1) return std::size_t{0};
    const std::string text = ReadFile(names.front());
    std::size_t done = 0;
    for (std::size_t at = text.find("\"IsCompleted\":true"); at != std::string::npos;
         at = text.find("\"IsCompleted\":true", at + 1)) {
      ++done;
    }
    return done;
  };
  ASSERT_TRUE(WaitUntil([&] { return partsDone() == 2; })) << slow.OutputSoFar();
  // Made again as a run makes it, 0755 under the umask.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat made {};
  ASSERT_EQ(stat(cp.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0755 & ~mask);
  const fs::path checkpoint = Entries(cp).front();
  const std::string written = ReadFile(checkpoint);
  // With the checkpoint in it, the folder stays for another success.
  succeedBeside();
  EXPECT_EQ(ReadFile(checkpoint), written);

  kill(slow.pid, SIGINT);
  const int status = EndProgram(slow);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(ReadFile(checkpoint), written);
  server_->ClearRequests();
  Process resumed = Cp(inParts);
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_THAT(partsSent(), ElementsAre("3", "4", "5"));
  EXPECT_TRUE(server_->Object("bkt", "big") == big);
  EXPECT_FALSE(fs::exists(cp));
}

// A 4 MiB upload in 256 KiB parts stopped by Ctrl-C after 11 parts; the
// file then changed in its first part, its size and modification time kept
// to the nanosecond, as a copy that keeps times leaves it. The same command
// again reads back the parts done, finds the first not as it was sent, and
// sends the file afresh as it is now; a resume of the file as it was sends
// only the parts not yet done.
TEST_F(CpTest, AResumedUploadStoresTheFileAsItIsNowAlone) {
  constexpr std::int64_t kPart = 256 * 1024;
  constexpr int kParts = 16;
  std::string before(kParts * kPart, '\0');
  for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<char>(i * 7 % 251);
  std::string after = before;
  after[100] = static_cast<char>(after[100] ^ 0x55);
  const fs::path file = dir_ / "big.bin", cp = dir_ / ".zibutil_checkpoint";
  const std::vector<std::string> args = {"big.bin",
                                         "zib://bkt/big",
                                         "-f",
                                         "--bigfile-threshold",
                                         "1048576",
                                         "--part-size",
                                         std::to_string(kPart),
                                         "--parallel",
                                         "1"};
  const auto partsDone = [&] {
    std::error_code ec;
    if (!fs::is_directory(cp, ec) || Entries(cp).size() != 1) return -1;
    const std::string text = ReadFile(Entries(cp).front());
    int done = 0;
    for (std::size_t at = text.find("\"IsCompleted\":true"); at != std::string::npos;
         at = text.find("\"IsCompleted\":true", at + 1)) {
      ++done;
    }
    return done;
  };
  const auto partsSent = [this] {
    std::vector<int> parts;
    for (const auto& r : server_->requests()) {
      // The part held when the run was stopped may still come in whole.
      if (r.method == "PUT" && r.status == 200 && r.fault.empty() && r.Param("partNumber")) {
        parts.push_back(std::stoi(*r.Param("partNumber")));
      }
    }
    std::ranges::sort(parts);
    server_->ClearRequests();
    return parts;
  };
  // Stopped while part 12 is held in its body, once 11 are in the checkpoint.
  const auto stopAfterEleven = [&] {
    fakes::zib::Fault held;
    held.when = fakes::zib::PartNumberIs(12);
    held.kind = fakes::zib::Fault::Kind::kStall;
    held.after_bytes = kPart / 2;
    server_->Inject(held);
    RunningProgram run = StartCp(args);
    InterruptWhileHeld(run, [&] { return partsDone() == 11; });
    partsSent();
  };
  std::vector<int> every(kParts), rest;
  for (int part = 1; part <= kParts; ++part) every[part - 1] = part;
  rest.assign(every.begin() + 11, every.end());

  Write("big.bin", before);
  stopAfterEleven();
  const auto when = fs::last_write_time(file);
  {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.write(after.data(), static_cast<std::streamsize>(after.size()));
  }
  fs::last_write_time(file, when);
  Process afresh = Cp(args);
  EXPECT_EQ(afresh.status, 0) << afresh.err;
  EXPECT_THAT(afresh.out, HasSubstr("Succeed"));
  EXPECT_EQ(partsSent(), every);
  EXPECT_TRUE(server_->Object("bkt", "big") == after);

  stopAfterEleven();
  Process resumed = Cp(args);
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(partsSent(), rest);
  EXPECT_TRUE(server_->Object("bkt", "big") == after);
  EXPECT_FALSE(fs::exists(cp));
}

// One object's run into a name stopped in its third part, then another
// object's run into the same name stopped in its fifth: the second writes a
// file of its own beside the first's, and each next run sends only the
// parts it misses. Where the first's file was lost before the second began,
// the second takes the usual name, and the first's next run starts afresh
// and brings its own bytes rather than the second's. With the CRC-64 check
// and without; nothing is left at the end.
TEST_F(CpTest, AResumedDownloadNeverTakesAnotherObjectsBytes) {
  constexpr std::int64_t kMiB = 1 << 20;
  constexpr int kParts = 6;
  std::string a(kParts * kMiB, '\0'), b(a.size(), '\0');
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<char>(i * 7 % 251);
    b[i] = static_cast<char>(i * 11 % 241);
  }
  server_->PutObject("bkt", "A.bin", a);
  server_->PutObject("bkt", "B.bin", b);
  const fs::path dest = dir_ / "dest.bin", cpDir = dir_ / ".zibutil_checkpoint";
  const auto args = [](const std::string& key, bool crc) {
    std::vector<std::string> line = {
        "zib://bkt/" + key, "dest.bin",   "-f", "--bigfile-threshold", "1048576", "--part-size",
        "1048576",          "--parallel", "1"};
    if (!crc) line.push_back("--disable-crc64");
    return line;
  };
  const auto partsDone = [&](const std::string& key) {
    zib::downloadCheckpoint record;
    if (!record.load(zib::getDownloadCpFilePath({true, "", cpDir.string()}, "bkt", key, "",
                                                dest.string()))) {
      return -1;
    }
    return static_cast<int>(std::ranges::count(record.PartStat, true));
  };
  // Each run's ranged reads, in order: their first bytes.
  const auto rangesRead = [&] {
    std::vector<std::int64_t> starts;
    for (const auto& r : server_->requests()) {
      const std::string range = r.HeaderValue("Range");
      if (r.method == "GET" && r.status == 206) starts.push_back(std::stoll(range.substr(6)));
    }
    server_->ClearRequests();
    return starts;
  };
  // Stopped by Ctrl-C while the part is held in the middle of its body, once
  // the checkpoint holds every part before it.
  const auto stopIn = [&](const std::string& key, int part, bool crc) {
    fakes::zib::Fault held;
    const std::string range = "bytes=" + std::to_string((part - 1) * kMiB) + "-";
    held.when = [range](const fakes::zib::RecordedRequest& r) {
      return r.method == "GET" && r.HeaderValue("Range").starts_with(range);
    };
    held.kind = fakes::zib::Fault::Kind::kStall;
    held.after_bytes = kMiB / 2;
    server_->Inject(held);
    RunningProgram run = StartCp(args(key, crc));
    InterruptWhileHeld(run, [&] { return partsDone(key) == part - 1; });
    server_->ClearRequests();
  };
  std::vector<std::int64_t> everyPart, lastFour, lastTwo;
  for (int part = 0; part < kParts; ++part) everyPart.push_back(part * kMiB);
  lastFour.assign(everyPart.begin() + 2, everyPart.end());
  lastTwo.assign(everyPart.begin() + 4, everyPart.end());
  const auto leftBeside = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("dest.bin.")) names.push_back(name);
    }
    return names;
  };
  for (bool crc : {true, false}) {
    for (bool lost : {false, true}) {
      SCOPED_TRACE(std::string(crc ? "crc" : "no crc") + (lost ? ", the first's file lost" : ""));
      stopIn("A.bin", 3, crc);
      ASSERT_TRUE(fs::exists(dir_ / "dest.bin.temp"));
      if (lost) fs::remove(dir_ / "dest.bin.temp");
      stopIn("B.bin", 5, crc);
      EXPECT_EQ(leftBeside().size(), lost ? 1u : 2u);
      Process first = Cp(args("A.bin", crc));
      EXPECT_EQ(first.status, 0) << first.err;
      EXPECT_THAT(first.out, HasSubstr("Succeed"));
      EXPECT_EQ(rangesRead(), lost ? everyPart : lastFour);
      EXPECT_TRUE(ReadFile(dest) == a);

      Process second = Cp(args("B.bin", crc));
      EXPECT_EQ(second.status, 0) << second.err;
      EXPECT_EQ(rangesRead(), lastTwo);
      EXPECT_TRUE(ReadFile(dest) == b);
      EXPECT_TRUE(leftBeside().empty()) << testing::PrintToString(leftBeside());
      EXPECT_FALSE(fs::exists(cpDir));
    }
  }
}

// Two runs in one second, one with a failed entry (a FIFO in its tree), the
// other waiting at its question in the report folder it made: each has a
// report of its own, the second's named with "-2", and the run without errors
// takes away only its own, whether it is answered or stopped, never the
// folder with the other's. Both runs read a clock stopped at one second.
TEST_F(CpTest, TwoRunsInOneSecondKeepTheirOwnReports) {
  Write("tree/a.txt", "new");
  Write("failing/a.txt", "a");
  ASSERT_EQ(mkfifo((dir_ / "failing/fifo").c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::function<void(const RunningProgram&)> end;
    bool succeeds;
  } cases[] = {
      {"answered", [](const RunningProgram& p) { ASSERT_EQ(write(p.input, "y\n", 2), 2); }, true},
      {"stopped", [](const RunningProgram& p) { kill(p.pid, SIGINT); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->PutObject("bkt", "a.txt", "old");
    const auto second = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::map<std::string, std::string> env = Environment();
    env["ZIBUTIL_TEST_TIME"] = std::to_string(second.time_since_epoch().count());
    const std::string zibutil = BinaryPath(ZIBUTIL_FIXED_TIME_PATH);
    const std::string stem = fmt::format("zibutil_report_{:%Y%m%d_%H%M%S}",
                                         fmt::gmtime(std::chrono::system_clock::to_time_t(second)));
    RunningProgram waiting =
        StartProgram(zibutil, WithServer({"cp", "tree", "zib://bkt", "-r"}), env, WorkDir());
    EXPECT_TRUE(WaitUntil([&] {
      return waiting.OutputSoFar().find("cp: overwrite \"zib://bkt/a.txt\"(y or N)? ") !=
             std::string::npos;
    })) << waiting.OutputSoFar();
    Process failing = RunProgram(zibutil, WithServer({"cp", "failing", "zib://bkt/f/", "-r", "-f"}),
                                 env, {.cwd = WorkDir()});
    EXPECT_EQ(failing.status, 1) << failing.err;
    const std::string theirs = stem + "-2.report";
    EXPECT_THAT(failing.err, HasSubstr(theirs));
    std::vector<std::string> names;
    for (const fs::path& report : Entries(ReportDir())) {
      names.push_back(report.filename().string());
    }
    std::ranges::sort(names);
    EXPECT_THAT(names, ElementsAre(theirs, stem + ".report"));
    c.end(waiting);
    const int status = EndProgram(waiting);
    if (c.succeeds) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(server_->Object("bkt", "a.txt"), "new");
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    }
    EXPECT_THAT(Entries(ReportDir()), ElementsAre(ReportDir() / theirs));
    EXPECT_THAT(ReadFile(ReportDir() / theirs),
                HasSubstr("failing/fifo is a FIFO, not a file or folder to upload"));
    fs::remove_all(ReportDir());
  }
}

// A file rewritten in place while it goes up fails, in parts or in one
// request: no object, nothing to resume, and the run says why.
TEST_F(CpTest, AFileRewrittenWhileItGoesUpFails) {
  struct Case {
    std::string threshold;
    std::function<bool(const fakes::zib::RecordedRequest&)> when;
  } cases[] = {
      {"1", fakes::zib::PartNumberIs(2)},
      // Larger than what the client can have read ahead when the request arrives.
      {"100000000", fakes::zib::MethodIs("PUT")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    const std::string before(8 << 20, 'o');
    Write("f.bin", before);
    fs::last_write_time(dir_ / "f.bin", fs::file_time_type::clock::now() - std::chrono::hours(1));
    fakes::zib::Fault rewrite;
    rewrite.kind = fakes::zib::Fault::Kind::kCall;
    rewrite.when = c.when;
    rewrite.call = [&](const fakes::zib::RecordedRequest&) {
      std::fstream(dir_ / "f.bin", std::ios::binary | std::ios::in | std::ios::out)
          << std::string(before.size(), 'n');
    };
    server_->Inject(rewrite);
    Process p = Cp({"f.bin", "zib://bkt/f", "-f", "--bigfile-threshold", c.threshold, "--part-size",
                    "102400", "--parallel", "1", "--retry-times", "1"});
    EXPECT_EQ(p.status, 1) << p.out;
    EXPECT_THAT(p.err, HasSubstr("zib: the file f.bin changed while it was being uploaded"));
    EXPECT_FALSE(server_->Object("bkt", "f"));
    EXPECT_FALSE(fs::exists(dir_ / ".zibutil_checkpoint"));
  }
}

// On Linux "\" is a character of a file name like any other: it stays in the
// object's name, and a round trip gives back the same file.
TEST_F(CpTest, ABackslashInAFileNameStaysInTheObjectName) {
  Write("back\\x", "one");
  Write("tree/in\\side", "two");
  ASSERT_EQ(Cp({"back\\x", "zib://bkt", "-f"}).status, 0);
  ASSERT_EQ(Cp({"tree", "zib://bkt/t", "-r", "-f"}).status, 0);
  EXPECT_THAT(server_->Keys("bkt"), ElementsAre("back\\x", "t/in\\side"));
  Process back = Cp({"zib://bkt/t/", "again", "-r", "-f"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(ReadFile(dir_ / "again/in\\side"), "two");
}

// A CR or LF in a value that becomes a request header would add headers of
// its own: the request is refused before anything is sent, naming the header
// and never the value.
TEST_F(CpTest, HeaderValuesWithALineBreakAreRefusedBeforeSending) {
  Write("a.txt", "a");
  struct Case {
    std::vector<std::string> args;
    std::string header;
  } cases[] = {
      {{"a.txt", "zib://bkt", "-f", "--retry-times", "1", "-t", "tok\r\nX-Injected: 1"},
       "X-Zib-Security-Token"},
      {{"a.txt", "zib://bkt", "-f", "--retry-times", "1", "--meta",
        "X-Zib-Meta-A:v\nX-Injected: 1"},
       "X-Zib-Meta-A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    server_->ClearRequests();
    Process p = Cp(c.args);
    EXPECT_EQ(p.status, 1);
    EXPECT_THAT(p.err, HasSubstr("invalid header field value for \"" + c.header + "\""));
    EXPECT_THAT(p.err, testing::Not(HasSubstr("X-Injected")));
    EXPECT_TRUE(server_->requests().empty());
  }
}

// A name that leaves its folder no room for ".temp" comes back in one
// request and in parts, resumed after a failed part too, with nothing left
// beside it.
TEST_F(CpTest, ANameNearTheLimitComesBack) {
  const std::size_t limit = static_cast<std::size_t>(::pathconf(dir_.c_str(), _PC_NAME_MAX));
  std::string big(300 * 1024, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 11 % 251);
  std::string threeByte;
  while (threeByte.size() + 3 <= limit) threeByte += "中";
  const fs::path out = dir_ / "d", checkpoints = dir_ / ".zibutil_checkpoint";
  for (const std::string& name : {std::string(limit - 2, 'n'), threeByte}) {
    SCOPED_TRACE(name.size());
    server_->PutObject("bkt", "k/" + name, big);
    auto args = [&](const char* threshold) {
      std::vector<std::string> all = {"zib://bkt/k/" + name, "d/", "-f", "--bigfile-threshold",
                                      threshold};
      all.insert(all.end(), {"--part-size", "102400", "--parallel", "1", "--retry-times", "1"});
      return all;
    };
    // A resumed run leaves the checkpoint folder it found, empty.
    auto expectTheFileAlone = [&] {
      EXPECT_TRUE(ReadFile(out / name) == big);
      EXPECT_THAT(Entries(out), ElementsAre(out / name));
      EXPECT_TRUE(!fs::exists(checkpoints) || fs::is_empty(checkpoints));
      fs::remove_all(out);
      fs::remove_all(checkpoints);
    };
    for (const char* threshold : {"1000000", "100000"}) {
      SCOPED_TRACE(threshold);
      Process p = Cp(args(threshold));
      ASSERT_EQ(p.status, 0) << p.err;
      expectTheFileAlone();
    }
    // The second of three parts fails: the next run reads only the parts not yet written.
    auto second = [](const fakes::zib::RecordedRequest& r) {
      return r.method == "GET" && r.HeaderValue("Range") == "bytes=102400-204799";
    };
    server_->Inject(fakes::zib::Fault::ErrorDocument(second, 500, "InternalError", "once"));
    Process failed = Cp(args("100000"));
    EXPECT_EQ(failed.status, 1) << failed.err;
    ASSERT_EQ(Entries(out).size(), 1u) << "the temporary file";
    EXPECT_EQ(Entries(checkpoints).size(), 1u);
    server_->ClearRequests();
    Process resumed = Cp(args("100000"));
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    std::vector<std::string> ranges;
    for (const auto& r : server_->requests()) {
      if (r.method == "GET" && !r.HeaderValue("Range").empty()) {
        ranges.push_back(r.HeaderValue("Range"));
      }
    }
    EXPECT_THAT(ranges, ElementsAre("bytes=102400-204799", "bytes=204800-307199"));
    expectTheFileAlone();
  }
}

}  // namespace
