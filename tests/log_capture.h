// A glog sink that keeps every line logged while it is added, for tests that
// check what was logged. Safe to log into from any thread.
#pragma once

#include <glog/logging.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace testlog {

class CapturingSink : public google::LogSink {
 public:
  void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&,
            const char* message, size_t length) override {
    std::lock_guard lock(mu_);
    lines_.emplace_back(message, length);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  bool Has(const std::string& line) {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  bool HasLineStartingWith(const std::string& prefix) {
    for (const auto& line : lines())
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }
  bool Contains(const std::string& part) {
    for (const auto& line : lines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// Adds the sink to glog for the guard's lifetime.
class ScopedSink {
 public:
  explicit ScopedSink(CapturingSink& sink) : sink_(sink) { google::AddLogSink(&sink_); }
  ~ScopedSink() { google::RemoveLogSink(&sink_); }
  ScopedSink(const ScopedSink&) = delete;
  ScopedSink& operator=(const ScopedSink&) = delete;

 private:
  CapturingSink& sink_;
};

}  // namespace testlog
