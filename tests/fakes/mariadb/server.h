// A private MariaDB server for tests: a data folder made by
// mariadb-install-db under a scratch directory, mariadbd on a free
// 127.0.0.1 port with its own socket, one database and one user with a
// password. Stopped and removed when the handle is destroyed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace fakes::mariadb {

class Server {
 public:
  Server(std::string database, std::string user, std::string password);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Whether it serves; why not otherwise (not installed, did not start).
  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }
  int port() const { return port_; }
  // From the start of mariadb-install-db to the first accepted login.
  std::chrono::milliseconds startup() const { return startup_; }

 private:
  void Start();

  std::string database_;
  std::string user_;
  std::string password_;
  std::filesystem::path dir_;
  pid_t pid_ = 0;
  int port_ = 0;
  std::string problem_;
  std::chrono::milliseconds startup_{0};
};

}  // namespace fakes::mariadb
