// A logger that keeps every entry, for tests of the client's log.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "zib/conf.h"

namespace zib {

class CapturingLogger : public Logger {
 public:
  void Print(std::string_view entry) override {
    std::lock_guard lock(mu_);
    entries_.emplace_back(entry);
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mu_);
    return entries_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> entries_;
};

}  // namespace zib
