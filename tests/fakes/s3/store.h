// The S3-compatible test store: the s3rver package that scripts/setup
// installs, started on loopback by start_s3rver.js with a scratch directory
// and the given buckets, and ended when the handle is destroyed.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fakes/loopback/spawn.h"

namespace fakes::s3 {

class Store {
 public:
  explicit Store(const std::vector<std::string>& buckets);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Whether it serves; why not otherwise (s3rver missing, no start line).
  bool ok() const { return port_ > 0; }
  const std::string& problem() const { return problem_; }
  int port() const { return port_; }
  // "127.0.0.1:PORT"
  std::string endpoint() const;

 private:
  std::filesystem::path dir_;
  std::unique_ptr<loopback::SpawnedServer> server_;
  int port_ = -1;
  std::string problem_;
};

}  // namespace fakes::s3
