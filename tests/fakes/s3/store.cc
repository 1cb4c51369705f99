/*
 * Runs the store as a child process on a scratch directory of its own. The constructor doesn't
 * throw for a missing package or a failed start: it leaves port_ at or below zero and puts the
 * reason in problem_, so callers check ok() before using the endpoint.
 */
#include "fakes/s3/store.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "build_paths/build_paths.h"

namespace fakes::s3 {

Store::Store(const std::vector<std::string>& buckets) {
  const std::filesystem::path modules = SourcePath(VEMO_S3RVER_MODULES);
  if (!std::filesystem::exists(modules / "s3rver" / "package.json")) {
    problem_ = "s3rver is not installed in " + modules.string() + "; run scripts/setup";
    return;
  }
  // The process id and a random number keep stores of parallel test runs apart.
  dir_ = std::filesystem::temp_directory_path() /
         ("vemo_fake_s3_" + std::to_string(getpid()) + "_" + std::to_string(rand()));
  std::filesystem::create_directories(dir_);
  std::vector<std::string> args = {"/usr/bin/env", "node", SourcePath(VEMO_S3RVER_START),
                                   "--directory", dir_.string()};
  for (const std::string& bucket : buckets) args.insert(args.end(), {"--bucket", bucket});
  // PATH is passed on because env uses it to find node.
  const char* path = std::getenv("PATH");
  server_ = std::make_unique<loopback::SpawnedServer>(
      args, std::vector<std::string>{"NODE_PATH=" + modules.string(),
                                     std::string("PATH=") + (path != nullptr ? path : "/usr/bin")});
  port_ = server_->Port("vemo-fake-s3 listening on 127.0.0.1:");
  if (port_ <= 0) problem_ = "s3rver did not start: \"" + server_->first_line() + "\"";
}

Store::~Store() {
  // The process ends before its directory is removed, so it can't write there meanwhile.
  server_.reset();
  std::error_code error;
  // dir_ is empty when the constructor gave up early, and the error code keeps the removal from
  // throwing in a destructor.
  if (!dir_.empty()) std::filesystem::remove_all(dir_, error);
}

std::string Store::endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

}  // namespace fakes::s3
