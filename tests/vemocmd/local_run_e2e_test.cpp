// `test` and `makeimage` as whole vemocmd processes, with the stand-in
// docker (vemo-fake-docker, linked as `docker` and `nvidia-docker`) first on
// PATH and the base-image endpoint on a loopback server. Interrupts are real
// SIGINTs sent to the process.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_paths/build_paths.h"
#include "fakes/loopback/loopback.h"
#include "read_file.h"
#include "wait_until.h"

// POSIX leaves it to the program to declare this variable; Start copies the entries from it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Argv = std::vector<std::string>;

// A path inside the container: it is expected in the serving command and in the CMD of the
// committed image.
constexpr char kFramework[] = "/home/admin/docker_ml/framework/bin/framework.py";
// The image the loopback endpoint answers with, used when the job names no base image itself.
constexpr char kBase[] = "registry.example.com/vemo-base:2";

class LocalTestE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() / ("vemocmd_local_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    fs::create_directories(state_ = dir_ / "state");
    // One binary serves under both names; the call log records the name used, which is how the
    // tests tell a GPU run from a plain one.
    for (const char* program : {"docker", "nvidia-docker"}) {
      fs::create_symlink(BinaryPath(FAKE_DOCKER_PATH), dir_ / "bin" / program);
    }
    // Counts every lookup and sends the same body whatever the status, so a test can switch to a
    // failing endpoint by changing base_status_ alone.
    server_.Get("/api/services/resources", [this](const httplib::Request&, httplib::Response& r) {
      ++lookups_;
      r.status = base_status_;
      r.set_content(R"({"baseimage":")" + std::string(kBase) + R"("})", "application/json");
    });
    loopback_ = std::make_unique<fakes::loopback::Loopback>(server_);
  }
  void TearDown() override {
    // A process is still recorded here when an assertion ended the test before Wait. It is killed
    // and reaped, so that it cannot write into directories that are being removed.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    // Must come before dir_ is removed, because the list is worked out from the call log inside
    // it.
    for (const std::string& made : MadeDirectories()) fs::remove_all(made);
    fs::remove_all(dir_);
  }

  // Replaces the file's content. For some names, such as gpu or logs-end, the file's presence is
  // enough; others, such as logs or fail-pull, carry the text to be shown.
  void Script(const std::string& file, const std::string& content = "") {
    std::ofstream(state_ / file) << content;
  }

  // Starts vemocmd with the arguments in the scratch directory.
  void Start(const Argv& args) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      // The inherited PATH is dropped so that the environment holds one PATH entry, the one built
      // below.
      if (!entry.starts_with("PATH=")) env.push_back(entry);
    }
    env.push_back("PATH=" + (dir_ / "bin").string() + ":" + getenv("PATH"));
    env.push_back("VEMO_FAKE_DOCKER_DIR=" + state_.string());
    env.push_back("VEMO_BASEIMAGE_ENDPOINT=" + loopback_->endpoint());
    // These pointers lead into the strings of env, so env must not grow or change from here until
    // the spawn. The same holds for argv and argp, and both arrays need the closing null.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    Argv argv = {BinaryPath(VEMOCMD_PATH)};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With /dev/null as standard input the process cannot wait for an answer from a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Output goes to files instead of pipes: the tests can read it again and again while the
    // process runs, and a full pipe cannot block it.
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Relative names in the arguments and the job, such as job.json or models/..., then resolve in
    // the scratch directory.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    // posix_spawn returns the error number itself, so 0 is the success value.
    ASSERT_EQ(posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // Reaps the process and clears pid_, which tells TearDown that nothing is left to kill. Death by
  // a signal is mapped above the range of exit codes: an unhandled SIGTERM gives 1015, while a
  // process that cleans up and exits with 143 gives 143.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }

  int Run(const Argv& args) {
    Start(args);
    return Wait();
  }

  // Waits until standard output holds the text.
  bool WaitForOutput(const std::string& text) {
    // Reads the output file again at each look. The text is searched with the progress dots
    // already removed.
    return WaitUntil([&] { return Out().find(text) != std::string::npos; });
  }

  // Sends the signal (SIGINT unless told) once the last call is the docker
  // command `after`; the exit status.
  int Interrupt(const std::string& after = "logs", int signal = SIGINT) {
    // An EXPECT, since a fatal assertion cannot be used in a method that returns a value. The
    // signal is therefore sent even when the awaited command never came.
    EXPECT_TRUE(WaitUntil([&] {
      std::vector<Argv> argvs = Argvs();
      // The size check matters because the bare nvidia-docker probe is logged with no arguments
      // and has no element 1.
      return !argvs.empty() && argvs.back().size() > 1 && argvs.back()[1] == after;
    })) << "no docker "
        << after << " came\n"
        << Out();
    kill(pid_, signal);
    return Wait();
  }

  // Standard output without the dots that a step prints while it runs: how
  // many come is how long the step took. They stand before the step's "!",
  // or before its first line when the step's own task was slower to start
  // than the first dot.
  std::string Out() const {
    // Drops a run of dots just when "!" and a newline, or an opening bracket, follows. So "image
    // ...!" becomes "image !", while the dots in registry.example.com stay.
    static const std::regex kDots("\\.+(?=!\n|\\[)");
    return std::regex_replace(ReadFile(dir_ / "out"), kDots, "");
  }

  std::vector<nlohmann::json> Calls() const {
    std::vector<nlohmann::json> calls;
    // Complete lines only: a call may be half-written while the run goes on.
    std::string text = ReadFile(state_ / "calls.jsonl");
    // Without any newline rfind gives npos, and adding 1 wraps to 0, so the text is empty and no
    // line is parsed.
    std::istringstream lines(text.substr(0, text.rfind('\n') + 1));
    for (std::string line; std::getline(lines, line);) calls.push_back(nlohmann::json::parse(line));
    return calls;
  }
  // Flattens each call to program, command, arguments. Element 1 is thus the docker command, and
  // in a cp call element 3 is the host directory, which is why tests read argvs[2][3].
  std::vector<Argv> Argvs() const {
    std::vector<Argv> argvs;
    for (const auto& call : Calls()) {
      Argv argv = {call["program"].get<std::string>()};
      for (const auto& arg : call["args"]) argv.push_back(arg.get<std::string>());
      argvs.push_back(argv);
    }
    return argvs;
  }
  // Finds the serving container's run call. The init container is started with exactly five
  // arguments (run -d image sleep 3600), so asking for more than five passes over it. Returns null
  // while there is no such call.
  const nlohmann::json* RunCall() const {
    static nlohmann::json found;
    for (const auto& call : Calls()) {
      if (call["args"].size() > 0 && call["args"][0] == "run" && call["args"][1] == "-d" &&
          call["args"].size() > 5) {
        // Copied into the static because the vector from Calls() is a temporary. A later RunCall,
        // also one made through ConfigFile, overwrites what an earlier pointer shows.
        found = call;
        return &found;
      }
    }
    return nullptr;
  }
  // The host side of the serving container's "-v X:/config.json".
  std::string ConfigFile() const {
    const nlohmann::json* run = RunCall();
    if (run == nullptr) return "";
    for (const auto& arg : (*run)["args"]) {
      std::string value = arg.get<std::string>();
      // Cuts at the first colon, which is right as long as the host path has none.
      if (value.ends_with(":/config.json")) return value.substr(0, value.find(':'));
    }
    return "";
  }
  // The data directories and configuration directories the run made in /tmp.
  std::vector<std::string> MadeDirectories() const {
    std::vector<std::string> made;
    for (const Argv& argv : Argvs()) {
      // The copy's target is the data directory; a logged cp has four elements: docker, cp,
      // source, target.
      if (argv.size() == 4 && argv[1] == "cp") made.push_back(argv[3]);
    }
    std::string config = ConfigFile();
    // The configuration file gets a directory of its own, so the parent is what has to go.
    if (!config.empty()) made.push_back(fs::path(config).parent_path().string());
    return made;
  }

  fs::path dir_, state_;
  httplib::Server server_;
  // Declared after server_, so it is destroyed first, while the server it was built on still
  // exists.
  std::unique_ptr<fakes::loopback::Loopback> loopback_;
  // Atomic because the request handler counts on a server thread while the test reads on its own.
  std::atomic<int> lookups_{0};
  // The HTTP status of the base-image answer; changed between runs, when no request is under way.
  int base_status_ = 200;
  // The process started and not yet reaped, 0 when there is none.
  pid_t pid_ = 0;
};

TEST_F(LocalTestE2E, MakeImageOfAFullJobCommitsPushesAndCleansUp) {
  // Lists the base image as present, so the run inspects it and does not pull it.
  Script("images", std::string(kBase) + "\n");
  // Makes the GPU probe succeed: the serving container is then started with nvidia-docker instead
  // of docker.
  Script("gpu");
  // makeimage stops reading at the start message and goes on to the commit. The line after it
  // shows that the reading really stopped.
  Script("logs", "loading\nService start successfully\nnot shown\n");
  // The directory has to exist, as a job that names a missing one fails before the serving
  // container.
  fs::create_directories(dir_ / "cuda");
  std::ofstream(dir_ / "cuda" / "version.txt") << "12";
  // A job value that a shell would take apart and run.
  const std::string model = "res'net \"v2\"; $(touch pwned3)";
  fs::create_directories(dir_ / "models" / model);
  // Passed through -e. It has to reach docker as one unchanged argument, and the debug line has to
  // quote it.
  const std::string hostile = "B=it's \"quoted\"; $(touch pwned) `touch pwned2`";
  nlohmann::json job = {{"name", "svc"},
                        {"image", "registry.example.com/svc:1"},
                        {"data_image", "registry.example.com/data:1"},
                        {"cuda", (dir_ / "cuda").string()},
                        {"model_path", "models/" + model + "/"},
                        {"processor_path", "zib://bucket/processor.tar.gz"},
                        {"token", "secret-token"}};
  std::ofstream(dir_ / "job.json") << job.dump();

  ASSERT_EQ(Run({"makeimage", "job.json", "-p", "8123", "-V", "/host/a:/container/a", "-e", "A=1",
                 "-e", hostile, "-P", "-d"}),
            0)
      << Out();

  std::vector<Argv> argvs = Argvs();
  // Stops here on a wrong count, before the fixed index below is used.
  ASSERT_EQ(argvs.size(), 11u) << Out();
  // The third call is the copy out of the init container; its last argument is the new data
  // directory.
  const std::string data_dir = argvs[2][3];
  EXPECT_THAT(data_dir, ::testing::MatchesRegex("/tmp/svc[0-9]{9}"));
  const std::string init = "c00000000001", serving = "c00000000002";
  const std::string predictor = "/home/admin/docker_ml/workspace/predictor/svc";
  Argv run = {
      "nvidia-docker",
      "run",
      "-d",
      "-p",
      "8123:8080",
      "-v",
      (dir_ / "cuda").string() + ":/usr/local/cuda",
      "-v",
      ConfigFile() + ":/config.json",
      "-v",
      (dir_ / "models" / model).string() + ":/home/admin/docker_ml/workspace/model/" + model,
      "-v",
      data_dir + "/vemo:/workspace/",
      "-v",
      "/host/a:/container/a",
      "-e",
      "A=1",
      "-e",
      hostile,
      "-t",
      kBase,
      "bash",
      "-c",
      "mkdir -p " + predictor + ";cp -rP /workspace/[!.]* " + predictor + ";python " + kFramework +
          " -c /config.json -l"};
  // Checks the full sequence with nothing in between: each container is removed after its last
  // use, and the serving one just after both commit and push.
  EXPECT_THAT(
      argvs,
      ElementsAre(Argv{"docker", "pull", "registry.example.com/data:1"},
                  Argv{"docker", "run", "-d", "registry.example.com/data:1", "sleep", "3600"},
                  Argv{"docker", "cp", init + ":/data/vemo", data_dir},
                  Argv{"docker", "rm", "-f", init}, Argv{"docker", "inspect", kBase},
                  Argv{"nvidia-docker"}, run, Argv{"docker", "logs", "-f", serving},
                  Argv{"docker", "commit", "--change", std::string("CMD python ") + kFramework,
                       serving, "registry.example.com/svc:1"},
                  Argv{"docker", "push", "registry.example.com/svc:1"},
                  Argv{"docker", "rm", "-f", serving}));

  // The configuration file: the whole job, credentials included, for the owner alone.
  EXPECT_EQ((*RunCall())["config_mode"], 0600);
  // The file is gone by now, so this compares the content recorded when docker was called. Both
  // sides have sorted keys, hence dump() plus a newline matches.
  EXPECT_EQ((*RunCall())["config"], job.dump() + "\n");
  EXPECT_FALSE(fs::exists(ConfigFile()));
  EXPECT_FALSE(fs::exists(fs::path(ConfigFile()).parent_path()));
  // Only the data path goes; the data directory stays, empty.
  EXPECT_TRUE(fs::is_empty(data_dir));
  // The process works in dir_, so a shell that expanded one of the values would have left its file
  // here.
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists(dir_ / "pwned2"));
  EXPECT_FALSE(fs::exists(dir_ / "pwned3"));
  // The job names no base image, so the endpoint is asked, and asked once.
  EXPECT_EQ(lookups_, 1);

  std::string out = Out();
  EXPECT_THAT(out, HasSubstr("[OK] Data image found [registry.example.com/data:1]\n"));
  EXPECT_THAT(out, HasSubstr("[OK] Pulling data image !\n[OK] Created data directory: [" +
                             data_dir + "]\n"));
  EXPECT_THAT(out, HasSubstr("[OK] Created init container: [" + init + "]\n"));
  EXPECT_THAT(out, HasSubstr("[OK] Copying data from init container to [" + data_dir +
                             "/vemo] !\n[OK] Kill container [" + init + "]\n"));
  EXPECT_THAT(out, HasSubstr("[OK] Base image found [" + std::string(kBase) +
                             "]\n[OK] Creating container from [" + kBase + "]\n[DEBUG] "));
  EXPECT_THAT(out, HasSubstr("[OK] Created container: [" + serving +
                             "]\n[OK] Serving At: [http://localhost:8123/api/predict/svc]\n"
                             "loading\nService start successfully\n"
                             "[OK] Commit container as image: [registry.example.com/svc:1]\n"
                             "[OK] Pushing docker image: [registry.example.com/svc:1]\n"
                             "[OK] Kill container [" +
                             serving + "]\n"));
  EXPECT_THAT(out, Not(HasSubstr("not shown")));
  // With -d, the commands of the data preparation before their headers.
  EXPECT_THAT(out, HasSubstr("[DEBUG] docker pull registry.example.com/data:1\n"
                             "[OK] Pulling data image "));
  EXPECT_THAT(out, HasSubstr("[DEBUG] docker run -d registry.example.com/data:1 sleep 3600\n"));
  EXPECT_THAT(out, HasSubstr("[DEBUG] docker cp " + init + ":/data/vemo " + data_dir +
                             "\n[OK] Copying data"));
  // The printed command is the interactive form: it has no -d and ends its options with -ti where
  // the executed one has -t.
  EXPECT_THAT(out, HasSubstr("[DEBUG] nvidia-docker run -p 8123:8080 -v "));
  // A single quote inside a quoted argument is closed, escaped and reopened, so it's shows as
  // it'\''s and the line can be pasted into a shell.
  EXPECT_THAT(out, HasSubstr(" -e 'A=1' -e 'B=it'\\''s \"quoted\"; $(touch pwned) `touch pwned2`' "
                             "-ti " +
                             std::string(kBase) + " bash -c 'mkdir -p "));
}

TEST_F(LocalTestE2E, TestRunsUntilInterruptedAndShowsTheInteractiveFormWithDebug) {
  // A line longer than 64 KiB ends the reading as the log's end does.
  Script("logs", "serving\n" + std::string(70000, 'x') + "\nnot shown\n");
  // Lets the followed log come to an end instead of staying open.
  Script("logs-end");
  std::string job = R"({"name":"svc","model_path":"https://example.com/m.tar.gz",)"
                    R"("processor_path":"HTTPS://local-dir"})";
  Start({"test", job, "-d"});
  ASSERT_TRUE(WaitForOutput("serving\n")) << Out();
  // The log ended; the run waits for the interrupt. The grace only gives a run
  // that wrongly ends with its log the time to show it.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(state_ / "logs-ended"); })) << Out();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // With WNOHANG, 0 means that the child exists and has not ended. It is not reaped, so Interrupt
  // can still wait for it.
  ASSERT_EQ(waitpid(pid_, nullptr, WNOHANG), 0) << Out();
  struct stat info {};
  ASSERT_EQ(stat(ConfigFile().c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions: read and write for the owner
  // alone.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // An interrupt is the normal end of test, so its status is 0; an interrupted makeimage gives
  // 130.
  EXPECT_EQ(Interrupt(), 0);

  std::vector<Argv> argvs = Argvs();
  ASSERT_EQ(argvs.size(), 6u) << Out();
  // Element 4 of docker run -d -p PORT. No -p was given, so the host port is chosen by the run and
  // has to be read back.
  const std::string port = argvs[3][4];
  // stoi stops at the colon, so 4321:8080 gives 4321; the comparison below then checks the
  // container side as well.
  int number = std::stoi(port);
  EXPECT_GE(number, 4000);
  EXPECT_LE(number, 7999);
  EXPECT_EQ(port, std::to_string(number) + ":8080");
  Argv run = {"docker",
              "run",
              "-d",
              "-p",
              port,
              "-v",
              ConfigFile() + ":/config.json",
              "-v",
              (dir_ / "HTTPS:/local-dir").string() +
                  ":/home/admin/docker_ml/workspace/predictor/svc/local-dir",
              "-t",
              kBase};
  run.insert(run.end(), {"python", kFramework, "-c", "/config.json", "-l"});  // the framework
  EXPECT_THAT(argvs,
              ElementsAre(Argv{"docker", "inspect", kBase}, Argv{"docker", "pull", kBase},
                          Argv{"nvidia-docker"}, run, Argv{"docker", "logs", "-f", "c00000000001"},
                          Argv{"docker", "rm", "-f", "c00000000001"}))
      << Out();
  EXPECT_FALSE(fs::exists(ConfigFile()));
  EXPECT_EQ(lookups_, 1);
  std::string out = Out();
  // The same mounts and command as the executed call, with -ti in place of -d and -t.
  std::string shown = "docker run -p " + port + " -v " + ConfigFile() + ":/config.json -v " +
                      (dir_ / "HTTPS:/local-dir").string() +
                      ":/home/admin/docker_ml/workspace/predictor/svc/local-dir -ti " + kBase +
                      " python " + kFramework + " -c /config.json -l";
  EXPECT_THAT(out, HasSubstr("[OK] Pulling base image !\n"));
  EXPECT_THAT(out, HasSubstr("[DEBUG] " + shown + "\n"));
  // The empty line directly after serving also shows that the overlong line was not printed.
  EXPECT_THAT(out, HasSubstr("serving\n\n[OK] Kill container [c00000000001]\n"));
  EXPECT_THAT(out, Not(HasSubstr("not shown")));
}

TEST_F(LocalTestE2E, AnInterruptRemovesTheContainerAndTheDataDirectoryUnlessKept) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "keep" : "no keep");
    // Each round needs a fresh log, since the checks index calls from its start. Removing a file
    // that does not exist is no error.
    fs::remove(state_ / "calls.jsonl");
    Script("images", std::string(kBase) + "\n");
    std::string job = R"({"name":"svc","data_image":"data:1","models":null,"baseimage":")" +
                      std::string(kBase) + R"("})";
    Argv args = {"test", job, "-p", "5000"};
    if (keep) args.push_back("-k");
    Start(args);
    // This line is printed after the serving container was created, so the copy and the run call
    // are already in the log.
    ASSERT_TRUE(WaitForOutput("Serving At")) << Out();
    std::string data_dir = Argvs()[2][3];
    EXPECT_TRUE(fs::exists(data_dir + "/vemo/model.bin"));
    const nlohmann::json* run = RunCall();
    ASSERT_NE(run, nullptr);
    // With no processor or model path in the job, the whole data path is mounted as the workspace.
    EXPECT_THAT((*run)["args"].get<Argv>(),
                ::testing::Contains(data_dir + "/vemo:/home/admin/docker_ml/workspace"));
    EXPECT_EQ(Interrupt(), 0);
    // The init container was removed right after the copy, so the interrupt has just the second
    // container to remove.
    EXPECT_EQ(Argvs().back(), (Argv{"docker", "rm", "-f", "c00000000002"}));
    // With -k both the copied data and its directory survive; without it both go. The
    // configuration file goes either way.
    EXPECT_EQ(fs::exists(data_dir + "/vemo/model.bin"), keep);
    EXPECT_EQ(fs::exists(data_dir), keep);
    EXPECT_FALSE(fs::exists(ConfigFile()));
    // Removed here because the next round deletes the call log, and TearDown could then no longer
    // find the directory.
    fs::remove_all(data_dir);
    // Restarts the container numbering, so that the serving container is c00000000002 again.
    fs::remove(state_ / "next-id");
  }
}

TEST_F(LocalTestE2E, AnInterruptDuringTheDataCopyRemovesTheInitContainer) {
  // Holds the copy open long enough for the signal to arrive in the middle of it.
  Script("slow-cp");
  Start({"test", R"({"name":"svc","data_image":"d:1","baseimage":"b:1"})"});
  EXPECT_EQ(Interrupt("cp"), 0) << Out();
  std::vector<Argv> argvs = Argvs();
  // Pull, run, cp and rm: after the interrupted copy there is no base image inspection and no
  // serving container.
  ASSERT_EQ(argvs.size(), 4u) << Out();
  EXPECT_EQ(argvs.back(), (Argv{"docker", "rm", "-f", "c00000000001"}));
  EXPECT_FALSE(fs::exists(argvs[2][3])) << Out();
  EXPECT_THAT(Out(), HasSubstr("\n[OK] Kill container [c00000000001]\n"));
  // The copy cut off by the interrupt must not be reported as a failed step.
  EXPECT_THAT(Out(), Not(HasSubstr("FAILED")));
}

TEST_F(LocalTestE2E, AnInterruptedMakeImageMadeNoImage) {
  std::string job = R"({"name":"svc","image":"svc:1","data_image":"data:1","base_image":"base:1"})";
  Start({"makeimage", job});
  ASSERT_TRUE(WaitForOutput("Serving At")) << Out();
  std::string data_dir = Argvs()[2][3];
  // 128 plus 2, the number of SIGINT. The status must not be 0, because a caller would take that
  // for a finished image.
  EXPECT_EQ(Interrupt(), 130) << Out();
  std::vector<Argv> argvs = Argvs();
  EXPECT_EQ(argvs.back(), (Argv{"docker", "rm", "-f", "c00000000002"})) << Out();
  // The size check again passes over the bare nvidia-docker probe.
  for (const Argv& argv : argvs) EXPECT_TRUE(argv.size() < 2 || argv[1] != "commit") << Out();
  EXPECT_FALSE(fs::exists(data_dir)) << Out();
  EXPECT_FALSE(fs::exists(ConfigFile())) << Out();
}

// A kill or a closed terminal cleans up as Ctrl-C does: the container, the
// data directory and the configuration file with its credentials go. The run
// then ends as the shell reports a process that signal ended.
TEST_F(LocalTestE2E, SigtermAndSighupCleanUpAsAnInterruptDoes) {
  // The expected status follows the signal, not the command: SIGTERM gives 143 and SIGHUP 129 for
  // both, although test answers SIGINT with 0.
  struct Case {
    std::string command;
    int signal;
    int status;
  } cases[] = {
      {"test", SIGTERM, 128 + SIGTERM},
      {"test", SIGHUP, 128 + SIGHUP},
      {"makeimage", SIGTERM, 128 + SIGTERM},
      {"makeimage", SIGHUP, 128 + SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + strsignal(c.signal));
    fs::remove(state_ / "calls.jsonl");
    // Goes with the log above: container ids start again at 1 for each case.
    fs::remove(state_ / "next-id");
    // One job fits both commands: makeimage needs the image field, and with baseimage set no
    // lookup is made.
    Start({c.command, R"({"name":"svc","image":"svc:1","data_image":"data:1","baseimage":"b:1"})"});
    ASSERT_TRUE(WaitForOutput("Serving At")) << Out();
    const std::string data_dir = Argvs()[2][3];
    const std::string config = ConfigFile();
    // Shows that the file existed before the signal, without which its absence afterwards would
    // prove nothing.
    ASSERT_TRUE(fs::exists(config));
    EXPECT_EQ(Interrupt("logs", c.signal), c.status) << Out();
    EXPECT_EQ(Argvs().back(), (Argv{"docker", "rm", "-f", "c00000000002"})) << Out();
    EXPECT_FALSE(fs::exists(data_dir)) << Out();
    EXPECT_FALSE(fs::exists(fs::path(config).parent_path())) << Out();
  }
}

TEST_F(LocalTestE2E, FailuresBeforeAndOfTheContainerCommands) {
  // One failing run: commands counts the docker calls up to and including the failure and any
  // clean-up, and shown is text that must also appear in the output.
  struct Case {
    std::string title;
    Argv args;
    std::string scripted;  // a fail-<command> file and its text
    std::string error;
    int commands;            // container commands run
    std::string shown = "";  // a part of the output before the FAILED line
  } cases[] = {
      {"no name", {"test", R"({"image":"x"})"}, "", "'name' is missing", 0},
      {"empty name", {"makeimage", R"({"name":""})"}, "", "'name' is missing", 0},
      {"no image",
       {"makeimage", R"({"name":"svc"})"},
       "",
       "\"image\" field not found in your json config, which must be set for making image, add "
       "it to your json like: \"image\": \"test_image:latest\"",
       0},
      {"cuda missing",
       {"test", R"({"name":"svc","cuda":"/no/such/cuda"})"},
       "",
       "Cuda directory [/no/such/cuda] not exist",
       2},
      {"data pull",
       {"test", R"({"name":"svc","data_image":"d:1"})"},
       "fail-pull:Error response from daemon: pull access denied\r\n",
       "Error response from daemon: pull access denied",
       1,
       "[OK] Pulling data image !\n[FAILED]"},
      {"separator in the name",
       {"test", R"({"name":"a/b","data_image":"d:1"})"},
       "",
       "Failed to create temp directory: mkdirtemp /tmp/a/b: pattern contains path separator",
       1},
      {"serving container",
       {"test", R"({"name":"svc"})"},
       "fail-run:docker: port is already allocated.\n",
       "docker: port is already allocated.\n",
       4},
      {"push",
       {"makeimage", R"({"name":"svc","image":"i:1"})", "-P"},
       "fail-push:denied: requested access to the resource is denied\n",
       "denied: requested access to the resource is denied\n",
       8},
  };
  // The log ends by itself, so the push case gets past it to the commit without an interrupt.
  Script("logs-end");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove(state_ / "calls.jsonl");
    // With no images listed the base image is pulled. That is why the missing Cuda directory comes
    // after two commands: inspect and pull.
    fs::remove(state_ / "images");
    if (!c.scripted.empty()) {
      // Splits at the first colon, as the texts contain colons too: fail-push:denied: requested...
      // gives the file fail-push and the text from denied on.
      size_t colon = c.scripted.find(':');
      Script(c.scripted.substr(0, colon), c.scripted.substr(colon + 1));
    }
    // 255 is what remains of an exit status of -1 in eight bits.
    EXPECT_EQ(Run(c.args), 255);
    // Rebuilds the output from the part before the first failure line, so it holds just when that
    // line is the last one and nothing follows the error text.
    EXPECT_EQ(Out(), Out().substr(0, Out().find("[FAILED]")) + "[FAILED] " + c.error + "\n");
    // The push case counts eight: inspect, pull, the GPU probe, run, logs, commit, push and the
    // removal, which is still done after the failed push.
    EXPECT_EQ(Argvs().size(), static_cast<size_t>(c.commands)) << Out();
    EXPECT_THAT(Out(), HasSubstr(c.shown));
    // Left in place, the scripted failure would hit the following cases too.
    if (!c.scripted.empty()) fs::remove(state_ / c.scripted.substr(0, c.scripted.find(':')));
    // Done while this case's call log still exists; the next round deletes it.
    for (const std::string& made : MadeDirectories()) fs::remove_all(made);
  }
  // baseimage wins over base_image, and a present image is pulled with -f.
  fs::remove(state_ / "calls.jsonl");
  Script("images", "b:1\n");
  // The missing Cuda directory ends the run straight after the image step, which leaves just
  // inspect and pull in the log.
  EXPECT_EQ(
      Run({"test", R"({"name":"svc","baseimage":"b:1","base_image":"b:2","cuda":"/no"})", "-f"}),
      255);
  EXPECT_THAT(Argvs(),
              ElementsAre(Argv{"docker", "inspect", "b:1"}, Argv{"docker", "pull", "b:1"}));
  // The lookup comes before the job is checked: even the cases with no docker command at all have
  // made one.
  EXPECT_EQ(lookups_, 8);  // one for each case above, none for this run

  // Set between runs. The failed lookup is the whole output, so nothing was reported before it.
  base_status_ = 500;
  EXPECT_EQ(Run({"test", R"({"name":"svc"})"}), 255);
  EXPECT_EQ(Out(), "[FAILED] failed to get baseimage: GET http://" + loopback_->endpoint() +
                       "/api/services/resources: 500 Internal Server Error\n");
}

}  // namespace
