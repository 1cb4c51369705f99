// Starts a fake server's standalone binary and reads the line it prints
// first ("vemo-fake-<peer> listening on 127.0.0.1:PORT"), waiting for it as
// long as a slow start takes up to a generous bound; the process is ended
// when the handle is destroyed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fakes::loopback {

class SpawnedServer {
 public:
  // args[0] is the binary; env holds "NAME=value" entries, nothing else is inherited.
  SpawnedServer(std::vector<std::string> args, std::vector<std::string> env);
  ~SpawnedServer();
  SpawnedServer(const SpawnedServer&) = delete;
  SpawnedServer& operator=(const SpawnedServer&) = delete;

  // The first line of standard output, without its line feed; "" when none came.
  const std::string& first_line() const { return line_; }
  // The port at the end of that line after prefix; -1 when it does not start so.
  int Port(const std::string& prefix) const;

 private:
  pid_t pid_ = 0;
  std::string line_;
};

}  // namespace fakes::loopback
