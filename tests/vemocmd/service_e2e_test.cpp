// The vemocmd executable against the platform test server, in each of the
// three authentication modes. The child's sleeps are skipped by a preloaded
// library that logs their lengths.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "build_paths/build_paths.h"
#include "fakes/platform/server.h"
#include "read_file.h"

// Declared at global scope on purpose: inside the unnamed namespace it would name a separate
// variable instead of the C library's.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// SetUp gives this pair to the server and Run gives it to the child; the two sides must agree for
// Accepted() to find no rejected request.
constexpr const char* kAccessId = "e2e-access-id";
constexpr const char* kAccessKey = "e2e-access-key";

// What one run of the child left behind. The status stays -1 if the child could not be started or
// was ended by a signal. Sleeps are kept as the logged text, one entry per line, so tests compare
// strings such as "2.000000000".
struct Process {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<std::string> sleeps;
};

// The parameter is the value of --authentication. Each test has its own server and scratch
// directory, but several Run calls within one test share both, so services and recorded requests
// carry over from one call to the next.
class ServiceEndToEndTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    fakes::platform::Options options;
    options.access_id = kAccessId;
    options.access_key = kAccessKey;
    server_ = std::make_unique<fakes::platform::Server>(options);
    ASSERT_TRUE(server_->Start());
    // The name of a parameterized test contains a slash, as in "QuietCreateDoesNotWait/0", which
    // would otherwise nest a directory. The process id keeps test processes running at the same
    // time apart.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = fs::temp_directory_path() /
           ("vemocmd_service_e2e_" + std::to_string(getpid()) + "_" + name);
    // Process ids are reused, so a directory left by an aborted run could have the same name.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
  }
  // googletest calls this after a failed SetUp as well, so it must cope with a server that did not
  // start.
  void TearDown() override {
    server_->Stop();
    fs::remove_all(dir_);
  }

  // vemocmd with the root flags of the mode, then `args`; `input` is its
  // standard input, `debug` shows the commands kept for debugging.
  Process Run(std::vector<std::string> args, const std::string& input = "", bool debug = false) {
    // The root flags come first and `args` after them, so a test can give a root flag a second
    // time; ALineBreakInAHeaderValueSendsNothing relies on the later value taking effect.
    std::vector<std::string> argv = {BinaryPath(VEMOCMD_PATH), "--access_id",      kAccessId,
                                     "--access_key",           kAccessKey,         "--endpoint",
                                     server_->endpoint(),      "--authentication", GetParam()};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path in = dir_ / "in", out = dir_ / "out", err = dir_ / "err", log = dir_ / "sleeps";
    // The temporary stream is closed at the end of the statement, so the input is on disk before
    // the child opens it. An empty input means end of file at the first read.
    std::ofstream(in) << input;
    // The log path is the same for every Run of a test; removing it keeps the sleeps of an earlier
    // run out of this one.
    fs::remove(log);

    std::vector<std::string> env;
    // Copies the test's environment without the variables that would make the result depend on the
    // machine. HOME and ASAN_OPTIONS are set anew below, DEBUG only on request, and TERM is left
    // out altogether.
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      std::string name = entry.substr(0, entry.find('='));
      if (name != "HOME" && name != "DEBUG" && name != "TERM" && name != "ASAN_OPTIONS") {
        env.push_back(entry);
      }
    }
    // A sanitizer build wants its runtime first; the preloaded library is harmless before it.
    const char* asan = getenv("ASAN_OPTIONS");
    // Options already set are kept and the new one is appended, so "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                  "verify_asan_link_order=0");
    env.push_back("HOME=" + (dir_ / "home").string());
    if (debug) env.push_back("DEBUG=1");
    env.push_back("LD_PRELOAD=" + BinaryPath(NO_SLEEP_PATH));
    env.push_back("VEMO_SLEEP_LOG=" + log.string());

    // Both arrays hold pointers into the strings of `env` and `argv` and end with the null pointer
    // that posix_spawn needs. Neither vector may change from here until the spawn, or the pointers
    // could dangle.
    std::vector<char*> envp, argp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    // The standard streams go to files and not pipes, so a child with much output cannot block on
    // a full pipe while the parent sits in waitpid.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argp[0] must be a usable path. It returns the error
    // number itself, and `pid` has a meaning only when that is 0.
    int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Process p;
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) return p;
    int status = 0;
    // Blocks without a time limit. The output files are read only after the child has ended, when
    // they are complete.
    waitpid(pid, &status, 0);
    // A real exit status lies between 0 and 255, so -1 cannot be mistaken for one.
    p.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    p.out = ReadFile(out);
    p.err = ReadFile(err);
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);) p.sleeps.push_back(line);
    return p;
  }

  // The output without its leading request-id line, which every mode prints.
  static std::string AfterRequestId(const std::string& out) {
    // A mismatch is recorded but does not stop the test. If there is no newline, npos + 1 wraps to
    // 0 and the whole text is returned, so the comparison that follows shows it all.
    EXPECT_THAT(out, StartsWith("[RequestId]: "));
    return out.substr(out.find('\n') + 1);
  }

  // Returns all recorded requests in order, not a filtered list: a rejected one fails the test but
  // is still included, so indexes and counts match what was sent.
  std::vector<fakes::platform::RecordedRequest> Accepted() const {
    std::vector<fakes::platform::RecordedRequest> accepted;
    for (auto& r : server_->requests()) {
      EXPECT_EQ(r.rejected, "") << r.method << " " << r.path;
      accepted.push_back(r);
    }
    return accepted;
  }

  std::unique_ptr<fakes::platform::Server> server_;
  fs::path dir_;
};

// "name" stands before "metadata" here so that the create test can see the keys sorted in the body
// that is sent.
constexpr const char* kJob = R"({"name":"svc","metadata":{"instance":2}})";

// The table that create prints for the service of kJob. It is a std::string so that tests can
// append the status lines with +.
const std::string kTable =
    "+-------------------+-----------------------------------------------------+\n"
    "| Internet Endpoint | http://cn-shanghai.vemo.example/api/predict/svc     |\n"
    "| Intranet Endpoint | http://cn-shanghai.vpc.vemo.example/api/predict/svc |\n"
    "|             Token | token-svc                                           |\n"
    "+-------------------+-----------------------------------------------------+\n";

TEST_P(ServiceEndToEndTest, CreateWaitsUntilRunning) {
  // The first state goes to the read-back after the POST and the other three to the polls. That
  // makes five requests and three sleeps, one for each poll. "Service is creating" appears once
  // although two polls see that state.
  server_->SetDefaultServiceSteps({"Creating", "Creating", "Creating", "Running"});
  Process p = Run({"create", kJob});
  EXPECT_EQ(p.status, 0) << p.out << p.err;
  EXPECT_EQ(AfterRequestId(p.out), kTable +
                                       "[OK] Service is creating\n"
                                       "[OK] Running [Total: 2, Pending: 0, Running: 2]\n"
                                       "[OK] Service is running\n");
  EXPECT_EQ(p.sleeps, std::vector<std::string>(3, "2.000000000"));
  std::vector<fakes::platform::RecordedRequest> requests = Accepted();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].method, "POST");
  // The job is parsed and written again, not passed through: the keys are sorted and a newline is
  // added.
  EXPECT_EQ(requests[0].body, "{\"metadata\":{\"instance\":2},\"name\":\"svc\"}\n");
  for (size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].path, "/api/services/cn-shanghai/svc");
  }
}

TEST_P(ServiceEndToEndTest, QuietCreateDoesNotWait) {
  Process p = Run({"create", "-q", kJob});
  EXPECT_EQ(p.status, 0) << p.out << p.err;
  EXPECT_EQ(AfterRequestId(p.out), kTable + "[OK] Service is starting\n");
  EXPECT_TRUE(p.sleeps.empty());
}

TEST_P(ServiceEndToEndTest, FailedServiceEndsWithItsMessage) {
  // The text after the bar is the message the service reports. The read-back uses up the only
  // "Creating", so the first poll already sees the failure and no creating line is printed.
  server_->SetDefaultServiceSteps({"Creating", "Failed|out of memory"});
  Process p = Run({"create", kJob});
  EXPECT_EQ(p.status, 255);
  EXPECT_EQ(AfterRequestId(p.out), kTable + "[FAILED] out of memory\n");
}

TEST_P(ServiceEndToEndTest, UnreadableCredentialsFileEndsWithTheFailedLine) {
  // The credentials path is never created. The job is given as a file here, where other tests pass
  // the JSON itself.
  const std::string job = (dir_ / "job.json").string(), cred = (dir_ / "gone.cred").string();
  std::ofstream(job) << R"({"name":"svc","zibcredentials":")" + cred + R"("})";
  Process p = Run({"create", job});
  EXPECT_EQ(p.status, 255);
  // Compared without AfterRequestId, since no request was made and so there is no id line. The
  // error goes to standard output.
  EXPECT_EQ(p.out, "[FAILED] zibcredentials file [" + cred + "] open error: open " + cred +
                       ": no such file or directory\n");
  EXPECT_TRUE(server_->requests().empty());
}

TEST_P(ServiceEndToEndTest, FailingPollWarnsAndGoesOn) {
  server_->SetDefaultServiceSteps({"Creating", "Running"});
  // The read-back gets a plain service, the first poll an error.
  server_->Script({"GET",
                   "/api/services/cn-shanghai/svc",
                   {200, R"({"Code":200,"RequestId":"R-1","ServiceName":"svc"})"}});
  // Scripts of one path answer in the order added. Once both are used up, the service's own steps
  // follow, starting with "Creating".
  server_->Script({"GET",
                   "/api/services/cn-shanghai/svc",
                   {400, R"({"Code":400,"RequestId":"R-2","Message":"busy now"})"}});
  Process p = Run({"create", kJob});
  EXPECT_EQ(p.status, 0) << p.out << p.err;
  std::string out = AfterRequestId(p.out);
  // The scripted read-back has neither endpoints nor a token, so the table has no rows and shrinks
  // to two bare borders.
  EXPECT_THAT(out, StartsWith("+\n+\nWarning: error occured, retry ["));
  EXPECT_THAT(out, HasSubstr("busy now"));
  EXPECT_THAT(out, HasSubstr("]\n[OK] Service is creating\n"
                             "[OK] Running [Total: 2, Pending: 0, Running: 2]\n"
                             "[OK] Service is running\n"));
  // The failed poll has its own sleep like the "Creating" and "Running" polls, so there are three.
  EXPECT_EQ(p.sleeps.size(), 3u);
}

TEST_P(ServiceEndToEndTest, ReleaseCreateAnsweredNoSendsNothing) {
  // Declining is not a failure: the status is 0 and the prompt, without a newline, is the whole
  // output.
  Process p = Run({"create", "-r", kJob}, "n\n");
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out, "Confirmed to trigger service creation for release purpose ? [Y/n]");
  EXPECT_TRUE(server_->requests().empty());
}

TEST_P(ServiceEndToEndTest, DescribeListAndLifecycle) {
  // The service is placed in the server directly, so the recorded requests start with the one from
  // `list`.
  server_->AddService("cn-shanghai", "svc", {{"Createtime", "t0"}, {"Updatetime", "t1"}},
                      {"Running"});
  Process list = Run({"list"});
  EXPECT_EQ(list.status, 0) << list.out << list.err;
  EXPECT_THAT(AfterRequestId(list.out), HasSubstr("| svc         | fake-caller | cn-shanghai |"));

  Process release = Run({"release", "-f", "-w", "100", "cn-shanghai/svc"});
  EXPECT_EQ(release.status, 0) << release.out << release.err;
  EXPECT_EQ(AfterRequestId(release.out),
            "[OK] Service [svc] is weighted to 100% now\n"
            "[OK] Service [svc] is swallowing all traffic\n");

  Process mirror = Run({"mirror", "-t", "a,,b", "-r", "30", "cn-shanghai/svc"});
  EXPECT_EQ(mirror.status, 0) << mirror.out << mirror.err;

  // Version 0 is refused before anything is sent, which is why only three requests are counted
  // below.
  Process version = Run({"version", "-f", "cn-shanghai/svc", "0"});
  EXPECT_EQ(version.status, 255);
  EXPECT_EQ(version.out, "[FAILED] version should be greater than 0\n");

  std::vector<fakes::platform::RecordedRequest> requests = Accepted();
  ASSERT_EQ(requests.size(), 3u);
  // The bodies are compared as exact text. Release sends its weight as a string, with a space
  // after the colon and no final newline, while mirror sends a number and ends with a newline.
  EXPECT_EQ(requests[1].body, "{\"weight\": \"100\"}");
  // The empty item in "a,,b" is kept as an empty target, not dropped.
  EXPECT_EQ(requests[2].body, "{\"ratio\":30,\"target\":[\"a\",\"\",\"b\"]}\n");
}

TEST_P(ServiceEndToEndTest, TaskCreateFollowsTheTaskToItsEnd) {
  // Both cases use the same server, so each task needs a name of its own. The text after the bar
  // in the last step is the result or the failure reason; a JSON result is printed with an indent
  // of one space.
  struct Case {
    std::string name;
    std::vector<std::string> steps;
    int status;
    std::string ending;
  } cases[] = {
      {"t1",
       {"Pending", "Running", R"(Completed|{"a":1})"},
       0,
       "[OK] Task completed!\n[OK] Task Result: \n{\n \"a\": 1\n}\n"},
      {"t2",
       {"Pending", "Running", "Failed|out of memory"},
       255,
       "[FAILED] Task failed: out of memory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ending);
    // Must come before the run, because the task created by it takes the default steps.
    server_->SetDefaultTaskSteps(c.steps);
    Process p = Run({"task", "create", R"({"name":")" + c.name + R"(","resource":"g1"})"});
    EXPECT_EQ(p.status, c.status) << p.out << p.err;
    EXPECT_THAT(p.out,
                HasSubstr("[OK] Task [" + c.name +
                          "] in [cn-shanghai] created successfully, waiting to be scheduled\n"));
    EXPECT_THAT(p.out, HasSubstr("[OK] Task starts running!\n"));
    EXPECT_THAT(p.out, ::testing::EndsWith(c.ending));
    // One sleep of three seconds for each of the three steps, whether the task completes or fails.
    EXPECT_EQ(p.sleeps, std::vector<std::string>(3, "3.000000000"));
  }
}

// Every command that takes a service, resource group, task or index name
// refuses an empty one before sending anything, the current region included.
TEST_P(ServiceEndToEndTest, AnEmptyNameIsRefusedBeforeItIsSent) {
  // `param` is the argument name the message must show, and it differs between command groups.
  // `debug` marks the commands that are available only with DEBUG set.
  struct Case {
    std::vector<std::string> args;  // "@" stands for the name argument
    std::string param;
    bool debug = false;
  } cases[] = {
      {{"describe", "@"}, "service_name"},
      {{"delete", "-f", "@"}, "service_name"},
      {{"start", "-f", "@"}, "service_name"},
      {{"stop", "-f", "@"}, "service_name"},
      {{"update", "-D", "a=1", "@"}, "service_name"},
      {{"version", "-f", "@", "3"}, "service_name"},
      {{"release", "-f", "@"}, "service_name"},
      {{"mirror", "-t", "a", "@"}, "service_name"},
      {{"autoscale", "-D", "a=1", "@"}, "service_name"},
      {{"autoscale", "remove", "-f", "@"}, "service_name"},
      {{"showworkers", "@"}, "service_name"},
      {{"deleteworkers", "-f", "@", "i1"}, "service_name"},
      {{"logs", "@", "i1"}, "service_name", true},
      {{"sync", "@"}, "service_name", true},
      {{"resource", "desc", "@"}, "resource_name"},
      {{"resource", "list_instance", "@"}, "resource_name"},
      {{"resource", "network", "-d", "@"}, "resource_name"},
      {{"resource", "delete_resource", "-f", "@"}, "resource_name", true},
      {{"resource", "delete_instance", "-f", "@", "i1"}, "resource_name", true},
      {{"task", "desc", "@"}, "task_name"},
      {{"task", "delete", "-f", "@"}, "task_name"},
      {{"vindex", "create", "@"}, "srvname"},
      {{"vindex", "modify", "--cpu", "2", "@"}, "srvname"},
      {{"vindex", "delete", "@"}, "srvname"},
      {{"vindex", "deploy", "@", "v1"}, "srvname"},
      {{"vindex", "status", "@"}, "srvname"},
      {{"vindex", "versions", "build", "-V", "v1", "@"}, "srvname"},
      {{"vindex", "versions", "import", "-V", "v1", "@"}, "srvname"},
      {{"vindex", "versions", "delete", "@", "v1"}, "srvname"},
      {{"vindex", "versions", "list", "@"}, "srvname"},
  };
  for (const Case& c : cases) {
    // The first form has a region but nothing after the slash; the second is empty altogether and
    // would fall back on the current region. Both must end in the same message.
    for (const std::string argument : {"cn-shanghai/", ""}) {
      std::vector<std::string> args = c.args;
      // Replaces only an element that equals "@" as a whole.
      std::replace(args.begin(), args.end(), std::string("@"), argument);
      SCOPED_TRACE(::testing::PrintToString(args));
      // The server outlives the loop, so a request from an earlier case would otherwise be blamed
      // on this one.
      server_->ClearRequests();
      // The "y" answers a confirmation, should a command ask for one before it checks the name.
      Process p = Run(args, "y\n", c.debug);
      EXPECT_EQ(p.status, 255) << p.out << p.err;
      // Only the ending is compared, which leaves room for a prompt printed before it.
      EXPECT_THAT(p.out, ::testing::EndsWith("[FAILED] invalid " + c.param +
                                             " []: a name may not contain \"/\", \"?\", \"#\", "
                                             "\"%\", blanks or control characters, nor be \".\" "
                                             "or \"..\"\n"));
      // Collected as "METHOD path" so that a failure shows which request got out.
      std::vector<std::string> sent;
      for (const auto& r : Accepted()) sent.push_back(r.method + " " + r.path);
      EXPECT_THAT(sent, ::testing::IsEmpty());
    }
  }
}

// A CR or LF in a root flag whose value becomes a request header would add
// headers of its own: the request is refused before anything is sent, and the
// FAILED line names the header but never the value. The access id travels in
// a header in every mode, the API version in the signed mode only.
TEST_P(ServiceEndToEndTest, ALineBreakInAHeaderValueSendsNothing) {
  std::vector<std::string> flags = {"--access_id"};
  if (std::string(GetParam()) == "zot") flags.push_back("--api_version");
  for (const std::string& flag : flags) {
    SCOPED_TRACE(flag);
    server_->ClearRequests();
    // Repeats a root flag that Run has already set, so for --access_id the broken value replaces
    // the good one.
    Process p = Run({flag, "x\r\nX-Injected: 1", "list"});
    EXPECT_EQ(p.status, 255);
    EXPECT_THAT(p.out, HasSubstr("[FAILED] "));
    EXPECT_THAT(p.out, HasSubstr("invalid header field value for \""));
    // Refused before sending, not a peer that did not answer: nothing is tried again.
    EXPECT_THAT(p.out, ::testing::Not(HasSubstr("timed out")));
    // Standard error is searched too, as the value must not leak through either stream.
    EXPECT_THAT(p.out + p.err, ::testing::Not(HasSubstr("X-Injected")));
    EXPECT_TRUE(server_->requests().empty());
  }
}

// Every test above runs once per mode with the same expectations; the mode's position in this list
// becomes the suffix of the test name, as in "/0" for zot.
INSTANTIATE_TEST_SUITE_P(Modes, ServiceEndToEndTest, ::testing::Values("zot", "jwt", "anonymous"));

}  // namespace
