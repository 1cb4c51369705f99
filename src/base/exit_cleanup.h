// What a run made that holds nothing for the user, taken back when the run
// ends: by the end of the value, or at once by a signal that ends the process
// before (kEndSignals: an interrupt, often at an overwrite question, or a
// write to a closed pipe). That is a file, unless the run kept it or it is
// not the run's any more, and then the folders the run made, innermost
// first, each only while it is empty.
//
// While a value lives, the signal handler takes back what every value holds:
// the files first, then the folders of all of them, so that a folder goes
// after those of other values inside it. It then hands the signal on to the
// action it found, so that the process still ends by that signal; a signal
// the process ignores stays ignored. A take-back that has begun ends before
// the process does, whatever signal comes next. The first value in the
// process installs the handler, the last one puts back what was there.
//
// What a value is to hold is made in a Making bracket, the value with it, so
// that nothing is made that no take-back sees. The handler reads only
// storage that lives for the process, filled before it is published and
// taken back only once no handler reads it; more is added, never freed,
// when more values live at once than it holds. Values are made and
// destroyed by their run's thread, and none ends inside a bracket; Keep and
// Wrote may be called from any.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "base/blocked_signals.h"
#include "base/made_folders.h"

namespace base {

class ExitCleanup {
 public:
  // What the handler and the end of the value take back, and the storage
  // that holds it for the process.
  struct Leftovers;
  struct Slot;

  // The making of what a value is then made to hold, the value included:
  // no signal that ends the process comes in on this thread meanwhile, a
  // take-back waits for the bracket to end (for seconds at most), and once
  // one has begun new brackets are refused.
  class Making {
   public:
    Making();
    ~Making();
    Making(const Making&) = delete;
    Making& operator=(const Making&) = delete;

    // A take-back has begun: make nothing, the process is ending.
    bool refused() const { return refused_; }

   private:
    BlockedSignals blocked_;
    bool refused_ = false;
  };

  explicit ExitCleanup(MadeFolders folders);
  // A report: file, opened as fd by the run, which alone has written to it
  // so far. It is taken back only while it holds what Wrote counted.
  ExitCleanup(MadeFolders folders, const std::string& file, int fd);
  // A temporary file that the run has just made at that name: taken back
  // whatever it holds, as long as the name leads to the same file.
  explicit ExitCleanup(const std::string& temporaryFile);
  // Takes back what is left, then gives its storage back.
  ~ExitCleanup();
  ExitCleanup(const ExitCleanup&) = delete;
  ExitCleanup& operator=(const ExitCleanup&) = delete;

  // What the value holds is the user's now: none of it is taken back.
  void Keep();
  // The run has written that many bytes more to the report.
  void Wrote(std::int64_t bytes);

 private:
  void hold(const MadeFolders& folders, const std::string& file, const struct stat* info,
            bool sized);

  Slot* slot_ = nullptr;
};

}  // namespace base
