// The standalone vemo-fake-zib as a child process of a test or benchmark:
// started on a free port with the key in its environment, ended with the
// guard. Not for use from several threads.
#pragma once

#include <sys/types.h>

#include <string>

namespace fakes::zib {

class Child {
 public:
  // Starts binary and reads its first line; port() is 0 when that failed.
  Child(const std::string& binary, const std::string& access_id, const std::string& access_key);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int port() const { return port_; }
  std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
  // The first line the child printed.
  const std::string& banner() const { return banner_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string banner_;
};

}  // namespace fakes::zib
