// What an interrupt (SIGINT, SIGTERM, SIGHUP) takes back of a run that it
// ends at once, often at an overwrite question: the files and folders the
// run made that hold nothing for the user yet.
//
// While a value lives, a handler removes its file unless the value's keep
// flag is set, then its folders, innermost first, each only when empty; it
// then hands the signal on to the action it found, so that the process still
// ends by that signal. A signal the process ignores stays ignored. The first
// value in the process installs the handlers and the last one puts back what
// was there. Values are made and destroyed by the run's own thread; the flag
// may be set from any.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace zibutil {

class InterruptCleanup {
 public:
  // folders: innermost first. file: removed unless keep is set; none when empty.
  InterruptCleanup(std::vector<std::string> folders, std::string file = "");
  ~InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

  // The file holds something for the user now: an interrupt leaves it, and
  // with it its folders.
  void keep() { keep_.store(true); }

  // Async-signal-safe; what the handler does for this value.
  void run() const;

 private:
  std::vector<std::string> folders_;
  std::string file_;
  // The C texts the handler reads: folders_, ending in null.
  std::vector<const char*> folderTexts_;
  std::atomic<bool> keep_{false};
  int slot_ = -1;
};

}  // namespace zibutil
