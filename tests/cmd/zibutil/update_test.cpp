// zibutil update end to end: a copy of the program in a scratch directory
// replaces itself with builds of a local HTTPS server.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "build_paths/build_paths.h"
#include "cmd/run_program.h"
#include "fakes/zib/update_server.h"

// Installs a copy of the built zibutil in a temporary tree, runs its update command against a
// local HTTPS server, and checks exit status, output, the program's bytes and mode, the names left
// in the directories and the requests received. The fixture owns the server and the tree; Publish
// offers a build with its digest, and Install puts the original program back between cases. Start
// and Run launch the program through Child, whose Wait must return before the captured output is
// read or another Child starts, as they share the capture files.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;

// A shell script serves as the new build: it is small, and running it prints a line that the
// original program doesn't.
constexpr const char* kScript = "#!/bin/sh\necho new zibutil 1.4.10\n";

// A file that can't be opened reads as an empty string, so a missing program shows up as a failed
// comparison and not as an exception.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives the digest as 64 lowercase hex digits, the form that Publish serves and the mismatch
// message prints.
std::string Sha256Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // High half first: a byte 0xAF gives 10 and then 15, so "af".
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0xF];
  }
  return hex;
}

// A directory is listed in no fixed order; the set sorts the names, so ElementsAre can expect
// ".temp_zibutil" before "zibutil". Hidden files are included, which is how leftovers are noticed.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

fs::perms Mode(const fs::path& path) { return fs::status(path).permissions(); }

// What a Child leaves behind; status is the exit code, or -1 when a signal ended it.
struct Finished {
  int status;
  std::string out;
  std::string err;
};

// A program started in a working directory with its own standard streams.
class Child {
 public:
  // argv0 is the first command-line word, which need not be the path.
  Child(const std::string& path, std::vector<std::string> argv, const fs::path& cwd,
        const std::string& input, const std::map<std::string, std::string>& env,
        const fs::path& scratch)
      : out_(scratch / "child.out"), err_(scratch / "child.err") {
    // Standard input is a file, so a program that never reads it can't block the test, and one
    // that reads on meets the end of input.
    const fs::path in = scratch / "child.in";
    std::ofstream(in, std::ios::binary) << input;
    std::vector<std::string> variables;
    for (const auto& [name, value] : env) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    // Pointers are taken only once variables is complete: a later push_back could move the strings
    // and leave the earlier pointers dangling. The list must end with a null pointer, as must
    // args.
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order they were added, so the opens below come
    // after the change of directory, and a relative path would be looked up under cwd.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    // Truncated on each start: children with the same scratch directory write to the same two
    // files.
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn runs exactly this path without a PATH search, and the child gets only the
    // variables in envp. argv[0] is passed on as given and may differ from the path.
    EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, args.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  pid_t pid() const { return pid_; }

  // Blocks without a time limit until the child ends, and only then reads the files, so the output
  // is complete. Call it once per child, since waitpid reaps the process.
  Finished Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(out_), Read(err_)};
  }

 private:
  pid_t pid_ = 0;
  fs::path out_;
  fs::path err_;
};

class UpdateProgramTest : public testing::Test {
 protected:
  UpdateProgramTest() {
    fs::create_directories(bin_);
    fs::create_directories(work_);
    std::ofstream(root_ / "ca.pem") << server_.ca_pem();
    // Must come before Install, which writes these bytes as the program under test.
    original_ = Read(BinaryPath(ZIBUTIL_PATH));
    Install(fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
            fs::perms::others_read | fs::perms::others_exec);
    // The tests expect 1.4.10 to be offered as the latest of the two. Compared as plain text it
    // would sort before 1.4.3, because '1' is less than '3'.
    server_.Put("zibutilversion", "1.4.3\n1.4.10\n");
    Publish("1.4.10", kScript);
  }
  ~UpdateProgramTest() override { fs::remove_all(root_); }

  // Clearing the directory also removes the backup that an earlier update left. The mode is set
  // after writing, because that of a new file depends on the umask. It arrives by value, so
  // Install(Mode(exe_)) reads it before the old file is gone.
  void Install(fs::perms mode) {
    fs::remove_all(bin_);
    fs::create_directories(bin_);
    std::ofstream(exe_, std::ios::binary) << original_;
    fs::permissions(exe_, mode);
  }

  // The digest always matches the body given here. A test that wants a mismatch changes the answer
  // for the program alone, through Fail.
  void Publish(const std::string& version, const std::string& body) {
    server_.Put(version + "/zibutil64.exe", body);
    server_.Put(version + "/zibutil64.exe.sha256", Sha256Hex(body) + "\n");
  }

  // HOME lies in the scratch tree, which keeps a real user's config file out of the run. bin_
  // comes first in PATH so that the bare word "zibutil" leads to the copy under test.
  std::map<std::string, std::string> Env() const {
    return {{"HOME", root_.string()},
            {"LANG", "C"},
            {"PATH", bin_.string() + ":/usr/bin:/bin"},
            {"ZIBUTIL_UPDATE_ENDPOINT", server_.endpoint()},
            {"ZIBUTIL_UPDATE_CA_FILE", (root_ / "ca.pem").string()}};
  }

  Child Start(const std::string& argv0, std::vector<std::string> args,
              const std::string& input = "") {
    args.insert(args.begin(), {argv0, "update", "-L", "EN"});
    // A bare "zibutil" starts exe_ but stays the first command-line word, as when a shell finds it
    // in PATH. A name with a slash is itself the path to run, which is how the symbolic link tests
    // start the link.
    return Child(argv0.find('/') == std::string::npos ? exe_.string() : argv0, std::move(args),
                 work_, input, Env(), root_);
  }
  Finished Run(std::vector<std::string> args, const std::string& input = "") {
    return Start(exe_.string(), std::move(args), input).Wait();
  }

  // The program is as it was and nothing is left beside it or in the working directory.
  void ExpectUntouched(fs::perms mode) {
    EXPECT_EQ(Read(exe_), original_);
    EXPECT_EQ(Mode(exe_), mode);
    EXPECT_THAT(Names(bin_), ElementsAre("zibutil"));
    EXPECT_THAT(Names(work_), ElementsAre());
  }

  fakes::zib::UpdateServer server_;
  // Members are initialized in the order of declaration, so root_ must stay above bin_, work_ and
  // exe_, which are built from it.
  fs::path root_ = [] {
    std::string pattern = (fs::temp_directory_path() / "zibutil-update-XXXXXX").string();
    return fs::path(mkdtemp(pattern.data()));
  }();
  fs::path bin_ = root_ / "bin";
  fs::path work_ = root_ / "work";
  fs::path exe_ = bin_ / "zibutil";
  std::string original_;
};

// Compared byte for byte with the program's output, spelling included.
constexpr const char* kOffer = "current version is: 1.4.3, the lastest version is: 1.4.10\n";
constexpr const char* kQuestion = "sure to update zibutil(y or N)? ";

TEST_F(UpdateProgramTest, NoNewerVersion) {
  // Replaces the fixture's list, so the newest version equals the running one. This list has no
  // line end, while the fixture's has; both must be read.
  server_.Put("zibutilversion", "1.4.3");
  Finished f = Run({});
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.out,
            "current version is: 1.4.3, the lastest version is: 1.4.3, current version is the "
            "lastest version, no need to update.\n");
  // The version list is the only thing fetched: neither the build nor its digest is asked for.
  EXPECT_THAT(server_.requests(), ElementsAre("GET /zibutilversion"));
}

TEST_F(UpdateProgramTest, AnswersAndModes) {
  const fs::perms rwxr_x___ = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
  const fs::perms rwxr_xr_x = rwxr_x___ | fs::perms::others_read | fs::perms::others_exec;
  struct Case {
    std::vector<std::string> args;
    std::string input;
    fs::perms mode;
    std::string out;  // "" for an update
  };
  // "YES" and "y extra words" accept; "no" and an empty line decline. With -f no question is
  // printed and no input is needed. The two modes differ in the rights of others, so an update
  // that used a fixed mode would fail one of the cases.
  const Case cases[] = {
      {{}, "YES\n", rwxr_xr_x, ""},
      {{}, "y extra words\n", rwxr_x___, ""},
      {{"-f"}, "", rwxr_x___, ""},
      {{}, "no\n", rwxr_xr_x, std::string(kOffer) + kQuestion + "operation is canceled."},
      {{}, "\n", rwxr_x___, std::string(kOffer) + kQuestion + "operation is canceled."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + (c.args.empty() ? "" : c.args[0]));
    Install(c.mode);
    // Found on the search path by the first command-line word, as a shell runs it.
    Finished f = Start("zibutil", c.args, c.input).Wait();
    ASSERT_EQ(f.status, 0) << f.err;
    if (!c.out.empty()) {
      EXPECT_EQ(f.out, c.out);
      ExpectUntouched(c.mode);
      continue;
    }
    // Input comes from a file and isn't echoed, so the success text follows the question on the
    // same row.
    EXPECT_EQ(f.out, std::string(kOffer) + (c.args.empty() ? kQuestion : "") + "Update Success!\n");
    EXPECT_EQ(Read(exe_), kScript);
    EXPECT_EQ(Mode(exe_), c.mode);
    // The replaced program is kept beside the new one under this name.
    EXPECT_EQ(Read(bin_ / ".temp_zibutil"), original_);
    EXPECT_THAT(Names(bin_), ElementsAre(".temp_zibutil", "zibutil"));
    EXPECT_THAT(Names(work_), ElementsAre());
    // Running the file shows that the new build is in place and can be executed.
    Finished updated = Child(exe_.string(), {exe_.string()}, work_, "", Env(), root_).Wait();
    EXPECT_EQ(updated.out, "new zibutil 1.4.10\n");
  }
}

TEST_F(UpdateProgramTest, FailedDownloadsLeaveTheProgram) {
  const fs::perms mode = Mode(exe_);
  const std::string tail = ", Bucket=zibutil-release, Object=1.4.10/zibutil64.exe\n";
  // The body of the server's error answer becomes the reason in the message.
  server_.Fail("1.4.10/zibutil64.exe", 404, "no such key");
  Finished missing = Run({"-f", "--retry-times", "1"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: download binary of version: 1.4.10 error, no such key" + tail);
  ExpectUntouched(mode);

  // Status 200 with other bytes: the published digest still belongs to kScript, so the download
  // completes and is then refused.
  server_.Fail("1.4.10/zibutil64.exe", 200, "#!/bin/sh\necho planted\n");
  Finished mismatch = Run({"-f", "--retry-times", "1"});
  EXPECT_EQ(mismatch.status, 1);
  EXPECT_EQ(mismatch.err,
            "Error: download binary of version: 1.4.10 error, the SHA-256 of the "
            "download is " +
                Sha256Hex("#!/bin/sh\necho planted\n") + ", the published one is " +
                Sha256Hex(kScript) + "\n");
  ExpectUntouched(mode);
}

TEST_F(UpdateProgramTest, RetriesTheDownload) {
  server_.Fail("1.4.10/zibutil64.exe", 503, "busy");
  Finished f = Run({"-f", "--retry-times", "3"});
  EXPECT_EQ(f.status, 1);
  EXPECT_THAT(f.err, EndsWith("busy, Bucket=zibutil-release, Object=1.4.10/zibutil64.exe\n"));
  // --retry-times 3 means three attempts in all, not one and three more. The digest isn't
  // requested while the build itself can't be had.
  EXPECT_THAT(server_.requests(),
              ElementsAre("GET /zibutilversion", "GET /1.4.10/zibutil64.exe",
                          "GET /1.4.10/zibutil64.exe", "GET /1.4.10/zibutil64.exe"));
}

TEST_F(UpdateProgramTest, ThroughASymbolicLinkTheTargetIsReplaced) {
  const fs::path links = root_ / "links";
  fs::create_directories(links);
  // The relative target is resolved from the link's own directory, so it leads to bin/zibutil.
  fs::create_symlink("../bin/zibutil", links / "zibutil");
  Finished f = Start((links / "zibutil").string(), {"-f"}).Wait();
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(Read(exe_), kScript);
  EXPECT_EQ(Read(bin_ / ".temp_zibutil"), original_);
  EXPECT_TRUE(fs::is_symlink(links / "zibutil"));
  EXPECT_EQ(fs::read_symlink(links / "zibutil"), "../bin/zibutil");
  // The backup lies next to the target, and nothing is added beside the link.
  EXPECT_THAT(Names(links), ElementsAre("zibutil"));

  // Only one link is followed: the second of a chain is refused, and nothing changes.
  Install(Mode(exe_));
  // chain leads to links/zibutil, which is itself a link. One step ends there and not at
  // bin/zibutil, hence the path in the error.
  fs::create_symlink("zibutil", links / "chain");
  Finished chain = Start((links / "chain").string(), {"-f"}).Wait();
  EXPECT_EQ(chain.status, 1);
  EXPECT_EQ(chain.err, "Error: update binary error, " + (links / "zibutil").string() +
                           " is not the running executable\n");
  ExpectUntouched(Mode(exe_));
  EXPECT_THAT(Names(links), ElementsAre("chain", "zibutil"));
}

// The certificate bundle is read only when it is a regular file of a few MiB:
// /dev/zero grew without end and a FIFO without a writer blocked for ever.
// Each fails at once, as a missing bundle does, before anything is fetched.
TEST_F(UpdateProgramTest, TheCertificateBundleIsARegularFileOfBoundedSize) {
  const fs::perms mode = Mode(exe_);
  const std::string fifo = root_ / "fifo", huge = root_ / "huge.pem", gone = root_ / "gone.pem";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A valid bundle followed by 5 << 20 = 5242880 line ends, so its size is the only reason to
  // refuse it.
  std::ofstream(huge) << server_.ca_pem() << std::string(5 << 20, '\n');
  const struct {
    std::string file, reason;
  } cases[] = {
      {gone, "open " + gone + ": no such file or directory"},
      {"/dev/zero", "open /dev/zero: not a regular file"},
      {fifo, "open " + fifo + ": not a regular file"},
      {huge, "read " + huge + ": file too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::map<std::string, std::string> env = Env();
    env["ZIBUTIL_UPDATE_CA_FILE"] = c.file;
    Process p = RunProgram(exe_.string(), {"update", "-L", "EN", "-f"}, env,
                           {.cwd = work_.string(), .bounded = true});
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.err, "Error: get lastest vsersion error, " + c.reason +
                         ", Bucket=zibutil-release, Object=zibutilversion\n");
    ExpectUntouched(mode);
  }
  // One server sees all four cases, so this single check covers them together.
  EXPECT_THAT(server_.requests(), ElementsAre());
}

TEST_F(UpdateProgramTest, KilledDuringAStalledDownload) {
  const fs::perms mode = Mode(exe_);
  server_.Stall("1.4.10/zibutil64.exe");
  Child child = Start(exe_.string(), {"-f"});
  // The first request is for the version list and the second for the build, so the kill arrives
  // while the stalled download is pending.
  ASSERT_TRUE(server_.WaitForRequests(2, std::chrono::seconds(30)));
  ::kill(child.pid(), SIGKILL);
  EXPECT_EQ(child.Wait().status, -1);
  // A kill leaves no chance to clean up, so there must be no partial file in either directory at
  // that moment.
  ExpectUntouched(mode);
  // Started without arguments, the surviving program still works and prints its usage.
  Finished usage = Child(exe_.string(), {exe_.string()}, work_, "", Env(), root_).Wait();
  EXPECT_EQ(usage.status, 0);
  EXPECT_THAT(usage.out, HasSubstr("Usage: zibutil"));
}

}  // namespace
