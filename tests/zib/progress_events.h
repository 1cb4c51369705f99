// A progress listener that keeps every event, for tests of transfers.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "zib/progress.h"

namespace zib {

class Events : public ProgressListener {
 public:
  void ProgressChanged(const ProgressEvent& event) override {
    std::lock_guard lock(mu_);
    events_.push_back(event);
  }
  // "type:consumed/total" per event.
  std::vector<std::string> Trace() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const ProgressEvent& e : events_) {
      out.push_back(std::to_string(e.EventType) + ":" + std::to_string(e.ConsumedBytes) + "/" +
                    std::to_string(e.TotalBytes));
    }
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<ProgressEvent> events_;
};

}  // namespace zib
