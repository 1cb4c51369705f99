// vemo-fake-docker: a stand-in for the `docker` and `nvidia-docker` programs
// (it answers as the name it is called by). A test links both names to it in
// a directory it puts first on PATH. No container runs: the stand-in keeps
// its images and containers as files in the state directory that
// VEMO_FAKE_DOCKER_DIR names, and appends every call to calls.jsonl there as
// {"program": ..., "args": [...]} (a `run` also records the mode and content
// of the file mounted at /config.json).
//
// Scripted by files in the state directory:
//   images           image names present, one a line (pull adds to it)
//   gpu              present: `nvidia-docker` alone succeeds
//   fail-<command>   present: that command fails, printing the file's content
//                    (to standard error; `run` and `push` to standard output)
//   logs             what `logs -f` prints before it waits for the container
//                    to be removed (at most a minute)
//   logs-end         present: `logs -f` ends after printing
//   slow-cp          present: `cp` waits while its container exists (at most a
//                    minute) and fails once it is removed
// As `logs -f` ends, it appends its container's id to logs-ended there.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path g_dir;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Append(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

bool HasImage(const std::string& image) {
  std::istringstream lines(Read(g_dir / "images"));
  for (std::string line; std::getline(lines, line);) {
    if (line == image) return true;
  }
  return false;
}

// Fails the command when its failure is scripted.
bool Scripted(const std::string& command, bool to_out = false) {
  fs::path file = g_dir / ("fail-" + command);
  if (!fs::exists(file)) return false;
  (to_out ? std::cout : std::cerr) << Read(file) << std::flush;
  return true;
}

std::string NewContainerId() {
  fs::path counter = g_dir / "next-id";
  int next = fs::exists(counter) ? std::stoi(Read(counter)) : 1;
  std::ofstream(counter) << next + 1;
  char id[32];
  std::snprintf(id, sizeof id, "c%011d", next);
  return id;
}

// The mode and content of the file a `run` mounts at /config.json.
void NoteConfigFile(const std::vector<std::string>& args, nlohmann::json& call) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    const std::string& value = args[i + 1];
    if (args[i] != "-v" || !value.ends_with(":/config.json")) continue;
    std::string host = value.substr(0, value.size() - std::string(":/config.json").size());
    struct stat info {};
    if (stat(host.c_str(), &info) == 0) {
      call["config_mode"] = info.st_mode & 07777;
      call["config"] = Read(host);
    }
  }
}

int Run(const std::vector<std::string>& args) {
  if (Scripted("run", true)) return 125;
  std::string id = NewContainerId();
  fs::create_directories(g_dir / "containers");
  std::ofstream(g_dir / "containers" / id) << nlohmann::json(args).dump();
  std::cout << id << "\n";
  return 0;
}

// Waits until the container is removed (true), at most a minute (false).
bool WaitWhileRunning(const std::string& id) {
  for (int i = 0; i < 3000; ++i) {
    if (!fs::exists(g_dir / "containers" / id)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int Logs(const std::string& id) {
  std::cout << Read(g_dir / "logs") << std::flush;
  if (!fs::exists(g_dir / "logs-end")) WaitWhileRunning(id);
  Append(g_dir / "logs-ended", id + "\n");
  return 0;
}

int Docker(const std::vector<std::string>& args) {
  if (args.empty()) return 0;
  const std::string& command = args[0];
  if (command == "inspect" && args.size() == 2) {
    if (HasImage(args[1])) return 0;
    std::cerr << "Error: No such object: " << args[1] << "\n";
    return 1;
  }
  if (command == "pull" && args.size() == 2) {
    if (Scripted("pull")) return 1;
    if (!HasImage(args[1])) Append(g_dir / "images", args[1] + "\n");
    std::cout << args[1] << ": Pulled\n";
    return 0;
  }
  if (command == "run") return Run(args);
  if (command == "cp" && args.size() == 3) {
    if (Scripted("cp")) return 1;
    if (fs::exists(g_dir / "slow-cp")) {
      std::string id = args[1].substr(0, args[1].find(':'));
      if (WaitWhileRunning(id)) {
        std::cerr << "Error: No such container: " << id << "\n";
        return 1;
      }
    }
    fs::create_directories(fs::path(args[2]) / "vemo");
    std::ofstream(fs::path(args[2]) / "vemo" / "model.bin") << "model data";
    return 0;
  }
  if (command == "rm" && args.size() == 3 && args[1] == "-f") {
    fs::remove(g_dir / "containers" / args[2]);
    std::cout << args[2] << "\n";
    return 0;
  }
  if (command == "logs" && args.size() == 3 && args[1] == "-f") return Logs(args[2]);
  if (command == "commit") {
    if (Scripted("commit")) return 1;
    std::cout << "sha256:0123456789abcdef\n";
    return 0;
  }
  if (command == "push") {
    if (Scripted("push", true)) return 1;
    std::cout << "pushed " << args.back() << "\n";
    return 0;
  }
  std::cerr << "vemo-fake-docker: unknown command " << command << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("VEMO_FAKE_DOCKER_DIR");
  if (dir == nullptr) {
    std::cerr << "vemo-fake-docker: VEMO_FAKE_DOCKER_DIR is not set\n";
    return 2;
  }
  g_dir = dir;
  std::string program = fs::path(argv[0]).filename().string();
  std::vector<std::string> args(argv + 1, argv + argc);
  nlohmann::json call = {{"program", program}, {"args", args}};
  if (!args.empty() && args[0] == "run") NoteConfigFile(args, call);
  Append(g_dir / "calls.jsonl", call.dump() + "\n");
  if (program == "nvidia-docker" && args.empty()) {
    if (fs::exists(g_dir / "gpu")) return 0;
    std::cerr << "nvidia-docker: no GPU here\n";
    return 1;
  }
  return Docker(args);
}
