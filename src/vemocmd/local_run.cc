// `test` and `makeimage`: a service description run in local containers by
// the `docker` program, every command line run through `bash` with each value
// shell-quoted.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/env.h"
#include "base/file.h"
#include "base/http.h"
#include "base/process.h"
#include "base/random.h"
#include "base/shell_quote.h"
#include "util/jq.h"
#include "vemocmd/console/interaction.h"
#include "vemocmd/console/output.h"
#include "vemocmd/jobconfig.h"
#include "vemocmd/local_paths.h"
#include "vemocmd/local_run_steps.h"
#include "vemocmd/localtools.h"

namespace vemocmd {
namespace {

using console::Bracketed;
using Words = std::vector<std::string>;

constexpr char kWorkspace[] = "/home/admin/docker_ml/workspace";
constexpr char kFramework[] = "/home/admin/docker_ml/framework/bin/framework.py";
constexpr char kBaseImageEndpoint[] = "baseimage.vemo.example.com";
constexpr char kSuccessLine[] = "Service start successfully";
// Bounds both a finished line and the unfinished rest that LogFollower holds, so output without
// line feeds cannot grow the buffer without end.
constexpr std::size_t kMaxLogLine = 64 * 1024;
// An interrupted `makeimage` made no image: the shell's status for SIGINT.
constexpr int kInterruptedImageStatus = 130;

std::string Line(const Words& words) { return base::ShellJoin(words); }

// Runs the words through `bash -c`, standard output captured; with
// `with_errors` standard error joins it.
base::Result<base::ProcessResult> RunCaptured(const Words& words, bool with_errors = false) {
  base::ProcessSpec spec;
  // The redirection is appended after the quoting; as one of the words it would be quoted and
  // reach the program as an argument.
  spec.argv = {"bash", "-c", Line(words) + (with_errors ? " 2>&1" : "")};
  spec.out = base::ChildOutput::kCapture;
  return base::CurrentProcessRunner().Run(spec);
}

// The child's exit error, as a failed run of it reads.
base::Error ExitError(const base::Result<base::ProcessResult>& run) {
  // Two failures meet here: the shell could not be run at all, or it ran and ended with a bad
  // status.
  if (!run) return run.error();
  return base::Error(base::ErrorKind::kUnknown, run->StatusText());
}

// `docker run -d` prints the container's id followed by a line feed, which must go before the id
// is used as an argument.
std::string WithoutNewlines(std::string text) {
  std::erase(text, '\n');
  return text;
}

std::string Value(const util::JQ& job, const char* key) {
  return job.QueryToString(key).value_or("");
}

// Remote locations are not mounted; they stay in the configuration as they are. An empty value,
// which is also what Value gives for a missing member, counts as not local.
bool IsLocalPath(const std::string& path) {
  return !path.empty() && !path.starts_with("zib://") && !path.starts_with("http://") &&
         !path.starts_with("https://");
}

// The header of a background step, then the step's command.
std::function<base::Result<void>()> Step(std::string header, Words words, bool debug) {
  // Header and words are moved into the closure, because it runs later, when this function's
  // parameters are gone.
  return [header = std::move(header), words = std::move(words), debug] {
    if (debug) console::Debug(Line(words));
    console::InfoStart(header);
    return console::RunCommand(Line(words), /*verbose=*/false);
  };
}

base::Result<std::string> getBaseImage(const util::JQ& job) {
  // A base image named in the job, under either spelling, is used without any network request;
  // "baseimage" wins when both are present.
  if (job.Has("baseimage")) return Value(job, "baseimage");
  if (job.Has("base_image")) return Value(job, "base_image");
  std::string endpoint = base::Getenv("VEMO_BASEIMAGE_ENDPOINT");
  if (endpoint.empty()) endpoint = kBaseImageEndpoint;
  base::HttpRequest request;
  request.url = "http://" + endpoint + "/api/services/resources";
  request.connect_timeout = std::chrono::seconds(10);
  request.read_timeout = std::chrono::seconds(30);
  base::Result<base::HttpResponse> reply = base::DefaultTransport().Do(request);
  if (!reply) return base::Fail(reply.error());
  if (reply->status != 200) {
    return base::Fail(
        base::ErrorKind::kUnknown,
        "GET " + request.url + ": " + std::to_string(reply->status) + " " + reply->reason);
  }
  base::Result<util::JQ> body = util::NewStringQuery(reply->body);
  if (!body) return base::Fail(body.error());
  return body->QueryToString("baseimage");
}

// A new directory "/tmp/<name><nine digits>" with mode 0700.
base::Result<std::string> MakeDataDirectory(const std::string& name) {
  std::string pattern = "/tmp/" + name;
  // The name becomes part of a single path element under /tmp; with a "/" in it the directory
  // would land somewhere else.
  if (name.find('/') != std::string::npos) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "mkdirtemp " + pattern + ": pattern contains path separator");
  }
  // A number already taken leads to another draw, up to 1000 times. Any other mkdir error would
  // only repeat, so it ends the loop at once.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string digits = std::to_string(base::CurrentRandom().Below(1000000000));
    // Padded to nine digits: 42 becomes "000000042". The number is below 1000000000 and so has at
    // most nine digits, which keeps the subtraction from wrapping around.
    std::string dir = pattern + std::string(9 - digits.size(), '0') + digits;
    if (mkdir(dir.c_str(), 0700) == 0) return dir;
    if (errno != EEXIST) return base::Fail(base::PathError("mkdir", dir, errno));
  }
  return base::Fail(base::PathError("mkdirtemp", pattern + "*", EEXIST));
}

// Writes the job into config.<n>.json of a new private directory: the file
// holds credentials, so nobody else may read it, and nothing else may stand
// in its place.
base::Result<void> WriteConfigFile(const std::string& path, const std::string& content) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return base::Fail(base::PathError("open", path, errno));
  const char* at = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = write(fd, at, left);
    // A signal may interrupt the write before any byte is taken; the same bytes are then tried
    // again. A short write is handled below by moving on by n.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close may overwrite errno.
      int err = errno;
      close(fd);
      return base::Fail(base::PathError("write", path, err));
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (close(fd) != 0) return base::Fail(base::PathError("close", path, errno));
  return {};
}

// Reads the serving container's log (`docker logs -f`) on a task of its
// own and prints each line. In make-image mode the printing stops after the
// line that says the service started; the command ends with the container.
class LogFollower {
 public:
  // The task uses this object through `this`, so the object must stay in place until the task is
  // joined. The id is copied, as the caller's string may be gone by then.
  LogFollower(const std::string& id, bool make_image) : make_image_(make_image) {
    task_ = std::thread([this, id] {
      base::ProcessSpec spec;
      spec.argv = {"bash", "-c", Line({"docker", "logs", "-f", id})};
      spec.out = base::ChildOutput::kStream;
      spec.on_output = [this](std::string_view chunk) { Take(chunk); };
      base::Result<base::ProcessResult> run = base::CurrentProcessRunner().Run(spec);
      // The log may end without a line feed, and this prints that last piece. It must come before
      // the lock is taken: Print can call Stop, which locks the same mutex.
      if (!partial_.empty() && reading_) Print(partial_);
      std::lock_guard lock(mu_);
      if (!run) start_error_ = run.error();
      ended_ = true;
      changed_.notify_all();
    });
  }
  // Blocks until `docker logs -f` ends, which it does once the container stops. The container
  // therefore has to be killed before this object is destroyed.
  ~LogFollower() { Join(); }

  // Waits for the service's start line or the end of the log; the error of a
  // log command that could not be started.
  base::Result<void> WaitForStart() {
    std::unique_lock lock(mu_);
    // Testing the flags covers a start or an end that came before the wait began, as well as
    // spurious wakeups.
    changed_.wait(lock, [this] { return started_ || ended_; });
    if (start_error_) return base::Fail(*start_error_);
    return {};
  }
  base::Result<void> WaitForEnd() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return ended_; });
    if (start_error_) return base::Fail(*start_error_);
    return {};
  }
  void Join() {
    // Cleanup joins first and the destructor calls this again; the second call finds nothing to
    // join.
    if (task_.joinable()) task_.join();
  }

 private:
  void Take(std::string_view chunk) {
    // After Stop the chunks are still received but dropped, so the log command keeps running until
    // the container ends.
    if (!reading_) return;
    // Chunks do not respect line ends. After "ab" and then "c\nde", the line "abc" is printed and
    // "de" waits for more.
    partial_.append(chunk);
    std::size_t start = 0;
    // Print may call Stop, which clears partial_ and reading_; testing reading_ first ends the
    // loop before the emptied buffer is searched.
    for (std::size_t end; reading_ && (end = partial_.find('\n', start)) != std::string::npos;
         start = end + 1) {
      std::string line = partial_.substr(start, end - start);
      // The container runs with a terminal (`-t`), whose lines end in "\r\n".
      if (!line.empty() && line.back() == '\r') line.pop_back();
      Print(line);
    }
    partial_.erase(0, start);
    // A line too long for the reader ends the reading, as the stream's end does.
    if (partial_.size() > kMaxLogLine) Stop();
  }

  void Print(std::string line) {
    if (line.size() > kMaxLogLine) return Stop();
    // Only make-image mode looks for the start line; in test mode the log is printed on past it.
    bool start = make_image_ && line.find(kSuccessLine) != std::string::npos;
    line += '\n';
    console::Write(line);
    // Stopping after the write lets the start line itself still be shown.
    if (start) Stop();
  }

  // Ends the printing and wakes WaitForStart. Both the service's start line and a line over the
  // limit lead here. The caller must not hold mu_.
  void Stop() {
    reading_ = false;
    partial_.clear();
    std::lock_guard lock(mu_);
    started_ = true;
    changed_.notify_all();
  }

  const bool make_image_;
  bool reading_ = true;  // touched by the task only
  std::string partial_;
  std::mutex mu_;
  std::condition_variable changed_;
  bool started_ = false;
  bool ended_ = false;
  std::optional<base::Error> start_error_;
  std::thread task_;
};

// One run of `test` or `makeimage`, shared by the tool's thread and the
// steps' task; Cleanup undoes what the steps made.
class LocalRun {
 public:
  LocalRun(const settings::TestConfiguration& config, std::string config_file_name, bool make_image)
      : config_(config), config_file_name_(std::move(config_file_name)), make_image_(make_image) {}

  // The steps, on their task: the serving container's id. In make-image mode
  // they end with the image built; else once the container's log ends.
  base::Result<std::string> Go(const std::string& job_config);
  // The serving container first, then the data path, then the configuration file.
  void Cleanup();

  // Holds what an interrupt has to remove, such as the container's id and the configuration
  // directory, along with the mutex that guards it. The private members below are used without
  // that mutex.
  LocalRunState state;
  RunEnd end;

 private:
  base::Result<std::string> initContainer(const util::JQ& job, bool debug);
  base::Result<Words> composeDockerArgs(const util::JQ& job, const std::string& data_path);
  base::Result<std::string> runWorkerContainer(const std::string& base_image, const Words& options,
                                               bool copy_data);
  base::Result<void> buildImage(const std::string& image, const std::string& id, bool push);
  // The state's lock for a step that starts a command or makes something;
  // once the cleanup after an interrupt has passed, an error instead.
  base::Result<std::unique_lock<std::mutex>> Hold();
  base::Result<void> Checkpoint();

  // A copy, because the steps may still read it after Test has returned to its caller.
  const settings::TestConfiguration config_;
  const std::string config_file_name_;
  const bool make_image_;
  // Set by Go before the other steps, which build the data directory's name and the mount targets
  // from it.
  std::string name_;
  std::string data_path_to_remove_;
  // Kept apart from state.ContainerId, which names the init container first and the serving
  // container later.
  std::string serving_id_;
  std::unique_ptr<LogFollower> log_;
};

// The caller keeps the returned lock while it creates something and records it in `state`. An
// interrupt's cleanup thus comes either before, and the step fails here, or after, and finds the
// record.
base::Result<std::unique_lock<std::mutex>> LocalRun::Hold() {
  std::unique_lock lock(state.mu);
  if (state.Interrupted) return base::Fail(base::ErrorKind::kCancelled, "interrupted");
  return lock;
}

// Releases the lock again at once, so an interrupt can still arrive right afterwards. It suits
// steps that leave nothing for the cleanup to find; the others need Hold.
base::Result<void> LocalRun::Checkpoint() {
  base::Result<std::unique_lock<std::mutex>> held = Hold();
  if (!held) return base::Fail(held.error());
  return {};
}

base::Result<std::string> LocalRun::Go(const std::string& job_config) {
  // No defines and no release flag. What comes back is normalized JSON text, with the credentials
  // inlined if it was read from a file, and it is parsed again for the lookups below.
  base::Result<std::string> loaded = LoadJobConfig(job_config, {}, false);
  if (!loaded) return base::Fail(loaded.error());
  base::Result<util::JQ> job = util::NewStringQuery(*loaded);
  if (!job) return base::Fail(job.error());

  base::Result<std::string> base_image = getBaseImage(*job);
  if (!base_image) {
    return base::Fail(base_image.error().kind(),
                      "failed to get baseimage: " + base_image.error().message());
  }
  name_ = Value(*job, "name");
  if (name_.empty()) return base::Fail(base::ErrorKind::kInvalidArgument, "'name' is missing");
  std::string image = Value(*job, "image");
  if (make_image_ && image.empty()) {
    return base::Fail(
        base::ErrorKind::kInvalidArgument,
        "\"image\" field not found in your json config, which must be set for "
        "making image, add it to your json like: " +
            base::Colorize(base::Color::kHiGreen, "\"image\": \"test_image:latest\""));
  }

  // An empty path means the job has no data image, and the later steps then leave out the data
  // mount and the copying.
  base::Result<std::string> data_path = initContainer(*job, config_.Debug);
  if (!data_path) return base::Fail(data_path.error());
  // With Keep the member stays empty, which is how Cleanup knows to leave the data alone.
  if (!config_.Keep) data_path_to_remove_ = *data_path;

  if (auto open = Checkpoint(); !open) return base::Fail(open.error());
  console::Info("Base image found " + Bracketed(*base_image));
  // `docker inspect` fails for an image that is not present locally, which makes the pull
  // necessary. Force pulls even when the image is there, to refresh it.
  if (!console::RunCommand(Line({"docker", "inspect", *base_image}), false) || config_.Force) {
    BackgroundStep pull(Step("Pulling base image ", {"docker", "pull", *base_image}, false));
    if (auto pulled = pull.Wait(); !pulled) return base::Fail(pulled.error());
  }

  base::Result<Words> options = composeDockerArgs(*job, *data_path);
  if (!options) return base::Fail(options.error());
  // Data is copied inside the container only for an image, because `docker commit` leaves out what
  // is mounted from the host.
  base::Result<std::string> id =
      runWorkerContainer(*base_image, *options, make_image_ && !data_path->empty());
  if (!id) return base::Fail(id.error());
  serving_id_ = *id;

  console::Info("Created container: " + Bracketed(*id));
  std::string address =
      "http://localhost:" + std::to_string(config_.Port) + "/api/predict/" + name_;
  console::Info("Serving At: [" + base::Colorize(base::Color::kHiGreen, address) + "]");

  log_ = std::make_unique<LogFollower>(*id, make_image_);
  // The container is committed only after the wait for its start, so the image includes what the
  // service wrote to its own file system until then. It is still running at that point; Cleanup
  // ends it.
  if (make_image_) {
    if (auto followed = log_->WaitForStart(); !followed) return base::Fail(followed.error());
    if (auto open = Checkpoint(); !open) return base::Fail(open.error());
    if (auto built = buildImage(image, *id, config_.Push); !built) return base::Fail(built.error());
    return *id;
  }
  if (auto followed = log_->WaitForEnd(); !followed) return base::Fail(followed.error());
  return *id;
}

// Called after the steps' thread is joined, so the private members need no lock. Killing the
// container comes first because it ends `docker logs -f`; joining the log before that would wait
// for as long as the service runs.
void LocalRun::Cleanup() {
  if (!serving_id_.empty()) killContainer(serving_id_);
  if (log_) log_->Join();
  if (!data_path_to_remove_.empty()) {
    std::error_code error;
    // The overload with an error code does not throw, so a failed removal still lets the
    // configuration directory be removed.
    std::filesystem::remove_all(data_path_to_remove_, error);
  }
  std::lock_guard lock(state.mu);
  RemoveConfigDir(state.ConfigDir);
  state.ConfigDir.clear();
}

base::Result<std::string> LocalRun::initContainer(const util::JQ& job, bool debug) {
  if (!job.Has("data_image")) return std::string();
  std::string data_image = Value(job, "data_image");
  console::Info("Data image found " + Bracketed(data_image));
  BackgroundStep pull(Step("Pulling data image ", {"docker", "pull", data_image}, debug));
  if (auto pulled = pull.Wait(); !pulled) return base::Fail(pulled.error());

  std::string dir;
  {
    // Creating the directory and recording it happen under one lock, leaving no moment when it
    // exists but `state` does not know it.
    base::Result<std::unique_lock<std::mutex>> held = Hold();
    if (!held) return base::Fail(held.error());
    base::Result<std::string> made = MakeDataDirectory(name_);
    if (!made) {
      return base::Fail(made.error().kind(),
                        "Failed to create temp directory: " + made.error().message());
    }
    dir = state.InitContainerDir = *made;
  }
  console::Info("Created data directory: " + Bracketed(dir));

  // The container serves only as a source for `docker cp`; sleeping keeps it from exiting at once.
  Words init = {"docker", "run", "-d", data_image, "sleep", "3600"};
  if (debug) console::Debug(Line(init));
  std::string init_id;
  {
    // Started under the lock, so that an interrupt sees the container it removes.
    base::Result<std::unique_lock<std::mutex>> held = Hold();
    if (!held) return base::Fail(held.error());
    // Only standard output is captured, so messages on standard error, such as pull progress, do
    // not get into the id.
    base::Result<base::ProcessResult> run = RunCaptured(init);
    if (!run || !run->ok()) return base::Fail(ExitError(run));
    init_id = state.ContainerId = WithoutNewlines(run->out);
  }
  console::Info("Created init container: " + Bracketed(init_id));
  base::CurrentClock().Sleep(std::chrono::seconds(2));

  BackgroundStep copy([this, dir, debug]() -> base::Result<void> {
    std::string id;
    {
      // The id is read under the lock on the copying task, and after an interrupt no copy is
      // started.
      base::Result<std::unique_lock<std::mutex>> held = Hold();
      if (!held) return base::Fail(held.error());
      id = state.ContainerId;
    }
    // Since `dir` already exists, `docker cp` puts the source directory inside it, giving
    // `dir`/vemo, the path returned below.
    Words words = {"docker", "cp", id + ":/data/vemo", dir};
    if (debug) console::Debug(Line(words));
    console::InfoStart("Copying data from init container to " + Bracketed(dir + "/vemo") + " ");
    return console::RunCommand(Line(words), false);
  });
  base::Result<void> copied = copy.Wait();
  // Asked before the copy's own result: an interrupt may remove the container and make the copy
  // fail, and the run should then end as interrupted, without killing the container again.
  if (auto open = Checkpoint(); !open) return base::Fail(open.error());
  if (!copied) {
    killContainer(init_id);
    return base::Fail(copied.error());
  }
  killContainer(init_id);
  return dir + "/vemo";
}

// The CUDA directory's mount, once the directory is found and not empty.
base::Result<void> CudaMount(const std::string& cuda, Words& options) {
  struct stat info {};
  // Only a missing path is reported here. Other stat errors, such as a refused search permission,
  // are left for the reading of the directory below.
  if (stat(cuda.c_str(), &info) != 0 && errno == ENOENT) {
    return base::Fail(base::ErrorKind::kNotFound,
                      "Cuda directory " + Bracketed(cuda) + " not exist");
  }
  base::Result<bool> empty = console::IsDirEmpty(cuda);
  if (!empty) {
    return base::Fail(empty.error().kind(),
                      "Failed read cuda directory: " + empty.error().message());
  }
  if (*empty) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "CUDA directory " + Bracketed(cuda) + " is empty");
  }
  options.insert(options.end(), {"-v", cuda + ":/usr/local/cuda"});
  return {};
}

base::Result<Words> LocalRun::composeDockerArgs(const util::JQ& job, const std::string& data_path) {
  Words options;
  if (job.Has("cuda")) {
    if (auto mounted = CudaMount(Value(job, "cuda"), options); !mounted) {
      return base::Fail(mounted.error());
    }
  }

  std::string dir_template = "/tmp/vemo-config-XXXXXX";
  {
    base::Result<std::unique_lock<std::mutex>> held = Hold();
    if (!held) return base::Fail(held.error());
    // mkdtemp replaces the six X in place and creates the directory with mode 0700, so
    // dir_template holds the real path afterwards.
    if (mkdtemp(dir_template.data()) == nullptr) {
      return base::Fail(base::PathError("mkdtemp", dir_template, errno));
    }
    state.ConfigDir = dir_template;
  }
  std::string config_file = dir_template + "/" + config_file_name_;
  if (auto written = WriteConfigFile(config_file, job.String()); !written) {
    return base::Fail(written.error());
  }
  // /config.json is the path that runWorkerContainer passes to the framework, so the two must stay
  // the same.
  options.insert(options.end(), {"-v", config_file + ":/config.json"});

  std::string model_path = Value(job, "model_path");
  if (IsLocalPath(model_path)) {
    base::Result<std::string> absolute = AbsolutePath(model_path);
    if (!absolute) return base::Fail(absolute.error());
    // With "nets/a/" and the current directory /work, this mounts /work/nets/a at
    // /home/admin/docker_ml/workspace/model/a.
    options.insert(options.end(),
                   {"-v", *absolute + ":" + kWorkspace + "/model/" + BaseName(model_path)});
  }
  std::string predictor = std::string(kWorkspace) + "/predictor/" + name_ + "/";
  if (!data_path.empty()) {
    // For an image the data goes to a staging directory, from which the container copies it into
    // its own file system. Otherwise it is mounted where it is used: the workspace when the job
    // has "models", else the predictor's directory.
    std::string target = make_image_ ? "/workspace/" : job.Has("models") ? kWorkspace : predictor;
    options.insert(options.end(), {"-v", data_path + ":" + target});
  }
  std::string processor_path = Value(job, "processor_path");
  if (IsLocalPath(processor_path)) {
    base::Result<std::string> absolute = AbsolutePath(processor_path);
    if (!absolute) return base::Fail(absolute.error());
    options.insert(options.end(), {"-v", *absolute + ":" + predictor + BaseName(processor_path)});
  }
  if (!config_.Volumes.empty()) options.insert(options.end(), {"-v", config_.Volumes});
  for (const std::string& entry : config_.EnvList) options.insert(options.end(), {"-e", entry});
  return options;
}

base::Result<std::string> LocalRun::runWorkerContainer(const std::string& base_image,
                                                       const Words& options, bool copy_data) {
  // Running the program without arguments serves as the test for its presence; if that fails,
  // plain docker is used.
  std::string tool = console::RunCommand("nvidia-docker", false) ? "nvidia-docker" : "docker";
  Words command = {"python", kFramework, "-c", "/config.json", "-l"};
  if (copy_data) {
    std::string predictor = base::ShellQuote(std::string(kWorkspace) + "/predictor/" + name_);
    // Copies the mounted data to the predictor's directory and then starts the framework. The
    // pattern is left unquoted for the container's shell to expand, and it skips names that begin
    // with a dot. The predictor path is quoted for that inner shell, and Line quotes the whole
    // script once more for the outer one.
    command = {
        "bash", "-c",
        "mkdir -p " + predictor + ";cp -rP /workspace/[!.]* " + predictor + ";" + Line(command)};
  }
  console::Info("Creating container from " + Bracketed(base_image));

  std::string port = std::to_string(config_.Port) + ":8080";
  Words run = {tool, "run", "-d", "-p", port};
  // The same command in the foreground, for the debug output only; `run` is the one executed,
  // detached so that it returns the container's id.
  Words shown = {tool, "run", "-p", port};
  for (Words* words : {&run, &shown}) {
    // docker takes what precedes the image as its own options and what follows as the container's
    // command, so the order of these insertions matters.
    words->insert(words->end(), options.begin(), options.end());
    words->push_back(words == &run ? "-t" : "-ti");
    words->push_back(base_image);
    words->insert(words->end(), command.begin(), command.end());
  }
  if (config_.Debug) console::Debug(Line(shown));

  // Held until the function returns, so the container's id is recorded before an interrupt's
  // cleanup can look for it.
  base::Result<std::unique_lock<std::mutex>> held = Hold();
  if (!held) return base::Fail(held.error());
  // docker explains a failed start on standard error, and the captured text becomes the error's
  // message.
  base::Result<base::ProcessResult> started = RunCaptured(run, /*with_errors=*/true);
  if (!started || !started->ok()) {
    // It may still name the init container, which has already been killed by now.
    state.ContainerId.clear();
    return base::Fail(base::ErrorKind::kUnknown,
                      started ? started->out : started.error().message());
  }
  state.ContainerId = WithoutNewlines(started->out);
  return state.ContainerId;
}

base::Result<void> LocalRun::buildImage(const std::string& image, const std::string& id,
                                        bool push) {
  console::Info("Commit container as image: " + Bracketed(image));
  base::Result<base::ProcessResult> committed = RunCaptured(
      {"docker", "commit", "--change", std::string("CMD python ") + kFramework, id, image});
  if (!committed || !committed->ok()) return base::Fail(ExitError(committed));
  if (!push) return {};
  // An interrupt during the commit stops the run before the push begins.
  if (auto open = Checkpoint(); !open) return base::Fail(open.error());
  console::Info("Pushing docker image: " + Bracketed(image));
  base::Result<base::ProcessResult> pushed = RunCaptured({"docker", "push", image});
  if (!pushed) return base::Fail(pushed.error());
  // Unlike a failed commit, a failed push reports the command's captured output, not its exit
  // status.
  if (!pushed->ok()) return base::Fail(base::ErrorKind::kUnknown, pushed->out);
  return {};
}

}  // namespace

base::Result<LocalRunEnd> Test(settings::TestConfiguration& config, const std::string& job_config,
                               bool make_image) {
  std::string config_file_name =
      "config." + std::to_string(base::CurrentRandom().Below(1000000000)) + ".json";
  if (config.Port < 1) {
    // A port from 4000 to 7999. It is written to the caller's configuration, so the caller sees
    // the choice, and it must be set before LocalRun takes its copy.
    config.Port = 4000 + static_cast<std::int64_t>(base::CurrentRandom().Below(4000));
  }
  // Shared with the steps' task, which may outlive this call after an interrupt.
  auto run = std::make_shared<LocalRun>(config, std::move(config_file_name), make_image);
  // The handler owns a share of the run, so the run is still alive whenever the handler is called.
  // An interrupt of `test` has status 0, being an ordinary way to end it.
  InterruptTask interrupt([run](int status) { run->end.Interrupted(status); },
                          make_image ? kInterruptedImageStatus : 0);
  std::thread steps([run, job_config] { run->end.StepsEnded(run->Go(job_config)); });
  run->end.Wait(/*steps_end_the_run=*/make_image);
  interrupt.Stop();
  if (std::optional<int> status = run->end.interrupt_status()) {
    // The steps may still wait on a command; they start nothing after the
    // cleanup, and the caller ends the process at once.
    steps.detach();
    // Works from `state` alone. LocalRun::Cleanup would touch members that the detached steps may
    // still be using.
    RemoveAfterInterrupt(run->state, config.Keep);
    return LocalRunEnd{.ContainerId = "", .InterruptStatus = status};
  }
  steps.join();
  // Runs for failed steps too, before their outcome is looked at, so a container or directory from
  // a half-finished run is removed as well.
  run->Cleanup();
  base::Result<std::string> id = run->end.outcome();
  if (!id) return base::Fail(id.error());
  return LocalRunEnd{.ContainerId = *id, .InterruptStatus = std::nullopt};
}

}  // namespace vemocmd
